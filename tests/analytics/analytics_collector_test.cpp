// SPDX-License-Identifier: GPL-3.0-or-later
// The shared analytics client over the real libcurl session, against a collector on
// 127.0.0.1 that answers, is down, or hangs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "core/analytics/analytics.h"
#include "core/shell/app_identity.h"
#include "platform/linux/curl/curl_url_session.h"
#include "tests/support/desktop_env.h"
#include "tests/support/recording_http_server.h"

namespace kestrum {
namespace {

using nlohmann::json;
using testing::HTTPReply;
using testing::RecordedHTTPRequest;
using testing::RecordingHTTPServer;

// Runs the shared client, the curl session and a local HTTP server together, and checks what
// arrives on the wire and how much is held when no answer comes. The fixture installs a new
// session and identity for each test; the test then aims the client at its collector with pointAt
// before sending. Transfers run in the background, so a test waits for the collector or for the
// session to drain before it reads results. The last test does the same from outside, with a child
// process that is told to quit.
HTTPReply hang(const RecordedHTTPRequest&) {
    return HTTPReply::hanging();
}

// Waits, without asserting how long it takes, until the session has nothing left.
bool drained(linux::CurlURLSession& session) {
    // Polls the session's own count, and gives up after 30 seconds so that a stuck transfer fails
    // the test instead of blocking it.
    return testing::spinUntil([&] { return session.pendingCount() == 0; },
                              std::chrono::seconds(30));
}

class AnalyticsCollectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Service<URLSession>::install(session);
        Service<AppIdentity>::install(
            std::make_shared<AppIdentity>(AppIdentity{"cz.example.Radio", "radio", "3.1"}));
    }
    // Services belong to the whole process, so whatever stayed installed would reach the tests
    // that run after this one.
    void TearDown() override {
        Service<URLSession>::install(nullptr);
        Service<AnalyticsSettings>::install(nullptr);
        Service<AppIdentity>::install(nullptr);
    }
    // Replaces the settings as a whole and may be called again in mid-test: the client uses the
    // new endpoint for the events that follow.
    static void pointAt(const std::string& endpoint) {
        Service<AnalyticsSettings>::install(
            std::make_shared<AnalyticsSettings>(AnalyticsSettings{endpoint, "radio.example"}));
    }

    std::shared_ptr<linux::CurlURLSession> session = std::make_shared<linux::CurlURLSession>();
};

TEST_F(AnalyticsCollectorTest, CollectorReceivesEachEventAsAJSONPost) {
    RecordingHTTPServer collector;
    pointAt(collector.url("/api/event"));
    Analytics::shared().appLaunched("Pelio Menu");
    Analytics::shared().channelPlayed("Radiožurnál", "Pelio Menu");
    Analytics::shared().updateOffered("1.0", "1.1", "Pelio Menu");
    // Arrival alone is not the end of an exchange. Draining as well means that no request is still
    // under way when the recorded ones are counted below.
    ASSERT_TRUE(collector.waitForRequests(3));
    ASSERT_TRUE(drained(*session));

    // Keyed by event name, because parallel transfers may arrive in any order. An event sent twice
    // would leave fewer than three entries.
    std::map<std::string, json> bodies;
    for (const auto& request : collector.requests()) {
        SCOPED_TRACE(request.body);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/event");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // libcurl gives a POST a form content type of its own, so the client's header has to
        // replace that one, not join it.
        EXPECT_EQ(request.headerCount("Content-Type"), 1u);
        EXPECT_EQ(request.header("User-Agent"), "Kestrum/1.0 (Linux)");
        EXPECT_EQ(request.headerCount("Cookie"), 0u);
        // The length counts bytes, not characters: "Radiožurnál" has 11 letters but takes 13
        // bytes, as ž and á need two each.
        EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
        json body = json::parse(request.body);
        EXPECT_EQ(request.body, body.dump()) << "compact JSON";
        bodies[body["name"]] = body;
    }
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies["App Launched"]["url"], "app://radio.example/app-launched");
    EXPECT_EQ(bodies["App Launched"]["props"]["version"], "3.1");
    // The value depends on the machine that runs the test, so only its type is checked.
    EXPECT_TRUE(bodies["App Launched"]["props"]["os"].is_string());
    EXPECT_EQ(bodies["Channel Played"],
              (json{{"name", "Channel Played"},
                    {"url", "app://radio.example/channel-played"},
                    {"domain", "radio.example"},
                    {"props", {{"channel", "Radiožurnál"}, {"app", "Pelio Menu"}}}}));
    EXPECT_EQ(bodies["Update Offered"]["props"],
              (json{{"from", "1.0"}, {"to", "1.1"}, {"app", "Pelio Menu"}}));
}

TEST_F(AnalyticsCollectorTest, ACollectorThatIsDownAffectsNoLaterEvent) {
    pointAt("http://127.0.0.1:" + std::to_string(testing::unusedLocalPort()) + "/api/event");
    Analytics::shared().channelPlayed("Lost", "App");
    // The failed event gives its place back only when the session lets go of the request, so the
    // count is read after draining.
    ASSERT_TRUE(drained(*session));
    EXPECT_EQ(Analytics::shared().eventsInFlight(), 0u);

    RecordingHTTPServer collector;
    pointAt(collector.url("/api/event"));
    Analytics::shared().channelPlayed("Found", "App");
    ASSERT_TRUE(collector.waitForRequests(1));
    EXPECT_EQ(json::parse(collector.requests()[0].body)["props"]["channel"], "Found");
}

TEST_F(AnalyticsCollectorTest, AHangingCollectorHoldsOnlyAHandfulOfRequests) {
    RecordingHTTPServer collector(hang);
    pointAt(collector.url("/api/event"));
    for (int i = 0; i < 50; ++i) {
        Analytics::shared().channelPlayed("Channel " + std::to_string(i), "App");
        // Checked after each send, since a brief overshoot would not show in the final count.
        EXPECT_LE(session->pendingCount(), Analytics::maxEventsInFlight);
    }
    EXPECT_LE(Analytics::shared().eventsInFlight(), Analytics::maxEventsInFlight);
    // The bounds above would also hold if nothing were sent. Waiting for this many arrivals proves
    // that the limit is really reached.
    ASSERT_TRUE(collector.waitForRequests(Analytics::maxEventsInFlight));
    EXPECT_EQ(session->pendingCount(), Analytics::maxEventsInFlight) << "held, not piled up";
    EXPECT_EQ(collector.requestCount(), Analytics::maxEventsInFlight);
}

TEST_F(AnalyticsCollectorTest, AnEmptyEndpointSendsNothing) {
    RecordingHTTPServer collector;
    pointAt("");
    Analytics::shared().appLaunched("App");
    Analytics::shared().channelPlayed("Silent", "App");
    EXPECT_EQ(session->pendingCount(), 0u);

    // That nothing was sent cannot be waited for, so a marker event follows. Once it has arrived
    // and the session is drained, a count of 1 shows that the two earlier events did not just come
    // late.
    pointAt(collector.url("/api/event"));
    Analytics::shared().channelPlayed("Marker", "App");
    ASSERT_TRUE(collector.waitForRequests(1));
    ASSERT_TRUE(drained(*session));
    ASSERT_EQ(collector.requestCount(), 1u);
    EXPECT_EQ(json::parse(collector.requests()[0].body)["props"]["channel"], "Marker");
}

TEST(AnalyticsProcessExit, AProcessWithRequestsToAHangingCollectorQuitsAtOnce) {
    RecordingHTTPServer collector(hang);
    testing::ChildProcess probe({KESTRUM_ANALYTICS_EXIT_PROBE, collector.url("/api/event")});
    // The probe's requests are on the wire and unanswered before it is asked to quit.
    ASSERT_TRUE(collector.waitForRequests(Analytics::maxEventsInFlight));
    EXPECT_TRUE(probe.running());

    // Requests time out only after 60 s; a quit that waited for them would miss this
    // generous bound, which leaves plenty of room for a loaded machine.
    const int status = probe.terminate(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "the probe did not quit";
    // The probe blocks SIGTERM and collects it with sigwait, so a proper quit is a return from
    // main with status 0. Death by a signal would fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kestrum
