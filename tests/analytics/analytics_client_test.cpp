// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/analytics/analytics.h"
#include "core/shell/app_identity.h"
#include "tests/support/recording_url_session.h"

namespace kestrum {
namespace {

using testing::AnalyticsRecorder;

// Sends events through the shared analytics client and looks at the requests it hands to the
// installed URL session, with no network involved. Each test builds an AnalyticsRecorder first,
// since events sent before it would go to another session, and some then swap a single service on
// top of it. The client makes the URL and the JSON body from the event's name and properties. A
// request keeps its place among the events in flight until its completion is called or destroyed.
TEST(AnalyticsClient, SendsEachEventAsOneJSONPost) {
    AnalyticsRecorder recorder;
    Analytics::shared().channelPlayed("Radiožurnál", "Pelio Menu");

    auto requests = recorder.session().requests();
    ASSERT_EQ(requests.size(), 1u);
    const URLRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, AnalyticsRecorder::endpoint);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(request.headers, (Headers{{"Content-Type", "application/json"},
                                        {"User-Agent", "Kestrum/1.0 (Linux)"}}));
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    EXPECT_FALSE(request.useCookies);
    EXPECT_FALSE(request.useCache);
    EXPECT_EQ(request.responseBodyLimit, 0u) << "the answer is never read";
    EXPECT_EQ(nlohmann::json::parse(request.body),
              (nlohmann::json{{"name", "Channel Played"},
                              {"url", "app://kestrum.test/channel-played"},
                              {"domain", "kestrum.test"},
                              {"props", {{"channel", "Radiožurnál"}, {"app", "Pelio Menu"}}}}));
    EXPECT_EQ(Analytics::shared().eventsInFlight(), 0u);
}

TEST(AnalyticsClient, NamedEventsCarryTheirProperties) {
    AnalyticsRecorder recorder;
    // Declared after the recorder, so it is undone first. Its third field, 2.5, is what
    // appLaunched reports as the version.
    ScopedService<AppIdentity> identity(
        std::make_shared<AppIdentity>(AppIdentity{"cz.example.Radio", "radio", "2.5"}));
    Analytics::shared().appLaunched("Pelio Menu");
    Analytics::shared().updateOffered("1.0", "1.1", "Pelio Menu");
    Analytics::shared().track("Custom Thing", {});

    auto events = recorder.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "App Launched");
    EXPECT_EQ(events[0].url, "app://kestrum.test/app-launched");
    EXPECT_EQ(events[0].props, (std::map<std::string, std::string>{
                                   {"app", "Pelio Menu"}, {"version", "2.5"}, {"os", "?"}}))
        << "without a host system the operating system is unknown";
    EXPECT_EQ(events[1].name, "Update Offered");
    EXPECT_EQ(events[1].props, (std::map<std::string, std::string>{
                                   {"from", "1.0"}, {"to", "1.1"}, {"app", "Pelio Menu"}}));
    // track takes a free name: "Custom Thing" is lowercased and its space becomes a hyphen, which
    // gives custom-thing after the domain.
    EXPECT_EQ(events[2].url, "app://kestrum.test/custom-thing");
    EXPECT_TRUE(events[2].props.empty());
}

TEST(AnalyticsClient, AnEmptyEndpointSendsNothing) {
    AnalyticsRecorder recorder;
    Service<AnalyticsSettings>::install(
        std::make_shared<AnalyticsSettings>(AnalyticsSettings{"", "d"}));
    Analytics::shared().appLaunched("App");
    Analytics::shared().channelPlayed("One", "App");
    EXPECT_TRUE(recorder.session().requests().empty());
}

TEST(AnalyticsClient, AnEventThatCannotBeWrittenIsDropped) {
    AnalyticsRecorder recorder;
    // The byte C3 opens a two-byte UTF-8 character, but the string ends before the second byte. No
    // JSON can be made of that, so the event must vanish before it reaches the session.
    Analytics::shared().channelPlayed("Broken \xC3", "App");
    EXPECT_TRUE(recorder.session().requests().empty());
}

// Keeps every completion unanswered, like a collector that never replies.
class UnansweredURLSession final : public URLSession {
  public:
    void send(URLRequest request, URLCompletion completion) override {
        requests.push_back(std::move(request));
        held.push_back(std::move(completion));
    }
    std::vector<URLRequest> requests;
    // Erasing an entry destroys its completion uncalled, which is how the test plays a request
    // that the session gave up.
    std::vector<URLCompletion> held;
};

TEST(AnalyticsClient, OnlyAHandfulOfEventsWaitForASilentCollector) {
    AnalyticsRecorder recorder;  // settings and previous services
    auto silent = std::make_shared<UnansweredURLSession>();
    Service<URLSession>::install(silent);

    for (int i = 0; i < 50; ++i)
        Analytics::shared().channelPlayed("Channel " + std::to_string(i), "App");
    // Events past the limit are dropped, not queued: of the 50 sent, just maxEventsInFlight reach
    // the session.
    EXPECT_EQ(silent->requests.size(), Analytics::maxEventsInFlight);
    EXPECT_EQ(Analytics::shared().eventsInFlight(), Analytics::maxEventsInFlight);

    // One answer, one abandoned request: both free their places.
    silent->held[0](URLResponse{});
    // Two entries go, but the first was already answered, and destroying it must not free its
    // place again. The count therefore falls by 2, not by 3.
    silent->held.erase(silent->held.begin(), silent->held.begin() + 2);
    EXPECT_EQ(Analytics::shared().eventsInFlight(), Analytics::maxEventsInFlight - 2);
    Analytics::shared().channelPlayed("Later", "App");
    EXPECT_EQ(silent->requests.size(), Analytics::maxEventsInFlight + 1);
}

}  // namespace
}  // namespace kestrum
