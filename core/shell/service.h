// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrum {

// The framework reaches each platform service (status bar, dispatch, now playing, ...)
// through one shared instance that the application's entry point installs, or a test
// replaces with a fake. Install before any thread can ask for it. The slots themselves
// own nothing for long: whoever installs keeps a ScopedService or a ServiceInstalls,
// so every instance goes at a known moment instead of in static destruction after main.
template <class T>
class Service {
  public:
    static std::shared_ptr<T> get() { return slot(); }
    static void install(std::shared_ptr<T> instance) { slot() = std::move(instance); }

  private:
    static std::shared_ptr<T>& slot() {
        static std::shared_ptr<T> instance;
        return instance;
    }
};

class ScopedServiceBase {
  public:
    virtual ~ScopedServiceBase() = default;
};

// Installs an instance for its own lifetime and then puts back whatever was installed
// before, so a test that fails half-way still leaves the slot as it found it.
template <class T>
class ScopedService final : public ScopedServiceBase {
  public:
    // The slot is named, never deduced: a fake must land in the slot of the interface.
    explicit ScopedService(std::type_identity_t<std::shared_ptr<T>> instance)
        : previous_(Service<T>::get()) {
        Service<T>::install(std::move(instance));
    }
    ~ScopedService() override { Service<T>::install(std::move(previous_)); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

  private:
    std::shared_ptr<T> previous_;
};

// A set of installs owned together and undone in the reverse order of installing, as a
// later service may use an earlier one until it is gone.
class ServiceInstalls {
  public:
    ServiceInstalls() = default;
    ~ServiceInstalls() { clear(); }
    ServiceInstalls(const ServiceInstalls&) = delete;
    ServiceInstalls& operator=(const ServiceInstalls&) = delete;

    // Installs the instance in Service<T> (T named by the caller) until clear() or
    // destruction; hands it back for convenience.
    template <class T>
    std::shared_ptr<T> install(std::type_identity_t<std::shared_ptr<T>> instance) {
        installs_.push_back(std::make_unique<ScopedService<T>>(instance));
        return instance;
    }

    // Uninstalls everything, the latest install first.
    void clear() {
        while (!installs_.empty()) installs_.pop_back();
    }

  private:
    std::vector<std::unique_ptr<ScopedServiceBase>> installs_;
};

}  // namespace kestrum
