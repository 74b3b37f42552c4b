// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>

namespace kestrum::testing {

// A connection of its own to the bus at the address (the test playing another
// process); never closes the test process when the bus goes away. Caller unrefs.
GDBusConnection* openBusConnection(const std::string& address);

// Calls a method and waits for the reply while the default main context keeps running,
// so the service answering may live in this very process. Returns the reply (caller
// unrefs) or null with *errorMessage set. parameters may be floating.
GVariant* callAndWait(GDBusConnection* connection, const std::string& destination,
                      const std::string& path, const std::string& interface,
                      const std::string& method, GVariant* parameters,
                      std::string* errorMessage = nullptr,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Reads one property through org.freedesktop.DBus.Properties.Get; the unboxed value
// (caller unrefs) or null.
GVariant* getPropertyAndWait(GDBusConnection* connection, const std::string& destination,
                             const std::string& path, const std::string& interface,
                             const std::string& property);

// Whether a bus name has an owner right now.
bool busNameHasOwner(GDBusConnection* connection, const std::string& name);

}  // namespace kestrum::testing

#include <vector>

namespace kestrum::testing {

// Records the signals matching a sender, interface, member and path (each may be "",
// meaning any) that arrive while the default main context runs.
class SignalRecorder {
  public:
    SignalRecorder(GDBusConnection* connection, const std::string& sender,
                   const std::string& interface, const std::string& member,
                   const std::string& path);
    ~SignalRecorder();
    SignalRecorder(const SignalRecorder&) = delete;
    SignalRecorder& operator=(const SignalRecorder&) = delete;

    std::size_t count() const { return received_.size(); }
    // The parameters of the index-th signal (owned by the recorder).
    GVariant* parameters(std::size_t index) const { return received_.at(index); }
    void clear();

  private:
    GDBusConnection* connection_;
    guint subscription_;
    std::vector<GVariant*> received_;
};

}  // namespace kestrum::testing
