// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/shell/service.h"

namespace kestrum {

// Where usage events go: the collector's intake address and the site identifier it files
// them under. The build sets them (KESTRUM_ANALYTICS_ENDPOINT / KESTRUM_ANALYTICS_DOMAIN);
// an empty endpoint means no event ever leaves the machine.
//
// The shared client reads them at every event: from Service<AnalyticsSettings> when one is
// installed, from the build otherwise. That is the seam for tests, which install settings
// naming a local collector (or any non-empty address, with a fake Service<URLSession>).
struct AnalyticsSettings {
    std::string endpoint;
    std::string domain;

    static AnalyticsSettings fromBuild();
    static AnalyticsSettings current();
};

// Fire-and-forget usage events, each one JSON POST to the collector through the installed
// Service<URLSession>. Nothing is queued here, retried, logged or read back; an event
// that cannot be sent is lost. The caller never waits for the network.
class Analytics {
  public:
    using Properties = std::map<std::string, std::string>;

    static constexpr std::chrono::seconds requestTimeout{60};
    // Events on their way at once; while a collector hangs, further events are dropped
    // rather than piled up.
    static constexpr std::size_t maxEventsInFlight = 4;
    static const char* const userAgent;

    // The one the desktop session installed (Service<Analytics>), which goes with the
    // session; without one, a client for the process, created on first use, safely from
    // any thread. Call it while the session's services are installed.
    static Analytics& shared();
    // A client of its own: what the session installs.
    static std::shared_ptr<Analytics> make();

    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    void track(const std::string& name, const Properties& properties = {});
    // "App Launched" with the application's name, its version ("?" when the build has
    // none) and the operating system's version.
    void appLaunched(const std::string& app);
    void channelPlayed(const std::string& channel, const std::string& app);
    void updateOffered(const std::string& from, const std::string& to, const std::string& app);

    // Events handed to the session and not yet finished with.
    std::size_t eventsInFlight() const { return inFlight_->load(); }

    // The compact JSON sent for an event, or nothing when it cannot be written (a text
    // that is not UTF-8): "name", "url" = "app://<domain>/<name lowercased, spaces as
    // hyphens>", "domain", and "props" only when there are properties.
    static std::optional<std::string> eventBody(const std::string& domain, const std::string& name,
                                                const Properties& properties);
    // The application's version from Service<AppIdentity>, or "?".
    static std::string applicationVersion();
    // The operating system's version from Service<HostSystem>, or "?".
    static std::string systemVersion();

  private:
    Analytics() = default;

    // Shared with the requests' completions, which may finish after this object is gone
    // at process exit.
    std::shared_ptr<std::atomic<std::size_t>> inFlight_ =
        std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace kestrum
