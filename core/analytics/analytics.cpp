// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/analytics/analytics.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/analytics/unicode_case.h"
#include "core/shell/app_identity.h"
#include "core/shell/host_system.h"
#include "core/shell/url_session.h"

namespace kestrum {
namespace {

// The collector's figures group events by platform, so the user agent names the one
// this build runs on.
#if defined(__linux__)
#define KESTRUM_PLATFORM_NAME "Linux"
#elif defined(__APPLE__)
#define KESTRUM_PLATFORM_NAME "macOS"
#elif defined(__FreeBSD__)
#define KESTRUM_PLATFORM_NAME "FreeBSD"
#else
#define KESTRUM_PLATFORM_NAME "Unix"
#endif

// Counts an event as in flight for as long as its request's completion exists: the
// session lets go of the completion when the request finishes, is refused or is
// abandoned, so the count cannot leak.
class InFlightTicket {
  public:
    explicit InFlightTicket(std::shared_ptr<std::atomic<std::size_t>> count)
        : count_(std::move(count)) {}
    ~InFlightTicket() { count_->fetch_sub(1); }
    InFlightTicket(const InFlightTicket&) = delete;
    InFlightTicket& operator=(const InFlightTicket&) = delete;

  private:
    std::shared_ptr<std::atomic<std::size_t>> count_;
};

std::string urlSegment(const std::string& name) {
    std::string segment = lowercasedUTF8(name);
    std::replace(segment.begin(), segment.end(), ' ', '-');
    return segment;
}

}  // namespace

const char* const Analytics::userAgent = "Kestrum/1.0 (" KESTRUM_PLATFORM_NAME ")";

AnalyticsSettings AnalyticsSettings::fromBuild() {
    return {KESTRUM_ANALYTICS_ENDPOINT, KESTRUM_ANALYTICS_DOMAIN};
}

AnalyticsSettings AnalyticsSettings::current() {
    if (auto installed = Service<AnalyticsSettings>::get()) return *installed;
    return fromBuild();
}

Analytics& Analytics::shared() {
    if (auto installed = Service<Analytics>::get()) return *installed;
    // Without a session (tests, tools): one for the process, initialised exactly once,
    // even under concurrent first use.
    static Analytics processDefault;
    return processDefault;
}

std::shared_ptr<Analytics> Analytics::make() {
    return std::shared_ptr<Analytics>(new Analytics());
}

std::optional<std::string> Analytics::eventBody(const std::string& domain, const std::string& name,
                                                const Properties& properties) {
    nlohmann::json body = nlohmann::json::object();
    body["name"] = name;
    body["url"] = "app://" + domain + "/" + urlSegment(name);
    body["domain"] = domain;
    if (!properties.empty()) body["props"] = properties;
    try {
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string Analytics::applicationVersion() {
    auto identity = Service<AppIdentity>::get();
    return identity && !identity->version.empty() ? identity->version : "?";
}

std::string Analytics::systemVersion() {
    auto host = Service<HostSystem>::get();
    return host ? host->systemVersion() : "?";
}

void Analytics::track(const std::string& name, const Properties& properties) {
    const AnalyticsSettings settings = AnalyticsSettings::current();
    if (settings.endpoint.empty()) return;
    auto session = Service<URLSession>::get();
    if (!session) return;
    auto body = eventBody(settings.domain, name, properties);
    if (!body) return;

    if (inFlight_->fetch_add(1) >= maxEventsInFlight) {
        inFlight_->fetch_sub(1);
        return;
    }
    auto ticket = std::make_shared<InFlightTicket>(inFlight_);

    URLRequest request;
    request.method = "POST";
    request.url = settings.endpoint;
    request.headers = {{"Content-Type", "application/json"}, {"User-Agent", userAgent}};
    request.body = std::move(*body);
    request.timeout = requestTimeout;
    // The answer is never read: the request only has to arrive.
    session->send(std::move(request), [ticket](URLResponse) {});
}

void Analytics::appLaunched(const std::string& app) {
    track("App Launched",
          {{"app", app}, {"version", applicationVersion()}, {"os", systemVersion()}});
}

void Analytics::channelPlayed(const std::string& channel, const std::string& app) {
    track("Channel Played", {{"channel", channel}, {"app", app}});
}

void Analytics::updateOffered(const std::string& from, const std::string& to,
                              const std::string& app) {
    track("Update Offered", {{"from", from}, {"to", to}, {"app", app}});
}

}  // namespace kestrum
