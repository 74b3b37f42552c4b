// SPDX-License-Identifier: GPL-3.0-or-later
// Keep Awake While Playing, through the real program: the inhibition the desktop is asked
// for, by the real portal frontend (to a backend double) or by logind (a double on a
// private system bus), follows the sound, and nothing is left behind a killed program.
#include <signal.h>

#include <fstream>

#include "tests/e2e/desktop_harness.h"
#include "tests/support/closed_port.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/support/global_shortcuts_backend_double.h"
#include "tests/support/inhibit_backend_double.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/logind_double.h"

namespace kestrum::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);
constexpr unsigned kInhibitSuspend = 4;

// Kestrum Stations with a channel on the local live stream and one whose server refuses.
class KeepAwakeEndToEnd : public DesktopHarness {
  protected:
    void SetUp() override {
        DesktopHarness::SetUp();
        stationsFile_ = configHome() + "/stations.json";
        std::ofstream(stationsFile_)
            << R"({"appName": "Loopback Radio", "broadcaster": "Loopback FM", "flag": "📻",
                   "channels": [{"id": "alpha", "name": "Alpha", "url": ")"
            << stream_.url("/a.mp3") << R"("},
                     {"id": "dead", "name": "Dead", "url": "http://127.0.0.1:)"
            << closedPort() << R"(/live.mp3"}]})";
    }

    void launchStations(const std::vector<std::string>& extraEnv = {}) {
        launch("kestrum-stations", {"--audio-output=null", stationsFile_}, "en", extraEnv);
        ASSERT_TRUE(waitForLabel("Alpha"));
    }

    bool plays(const std::string& channel) {
        return spinUntil([&] { return toolTipHeading() == channel; }, kPatience);
    }

    LiveStreamFixture stream_;
    std::string stationsFile_;
};

// Through the desktop portal: taken when the sound begins, closed at a pause, taken
// again at the resume, and closed by the portal when the program is killed.
TEST_F(KeepAwakeEndToEnd, ThePortalInhibitionFollowsTheSoundAndEndsWithAKill) {
    InhibitBackendDouble backend(bus_->address());
    ASSERT_TRUE(backend.start());
    PortalFrontend portal(std::vector<PortalFrontend::Backend>{
        {InhibitBackendDouble::busName, InhibitBackendDouble::interface}});
    ASSERT_TRUE(portal.start(panel_));
    launchStations();
    ASSERT_TRUE(waitForCheck("Keep Awake While Playing", true)) << "on by default";
    EXPECT_EQ(backend.inhibitions().size(), 0u) << "nothing before a channel plays";

    click("Alpha");
    ASSERT_TRUE(plays("Alpha"));
    ASSERT_TRUE(spinUntil([&] { return backend.active() == 1; }, kPatience));
    EXPECT_EQ(backend.inhibitions()[0].flags, kInhibitSuspend) << "suspend only, not the screen";
    EXPECT_EQ(backend.inhibitions()[0].reason, "Listening to the radio");

    click("Alpha");  // pause
    ASSERT_TRUE(waitForCheck("Alpha", false));
    EXPECT_TRUE(spinUntil([&] { return backend.active() == 0; }, kPatience)) << "closed at pause";

    click("Alpha");  // resume
    ASSERT_TRUE(plays("Alpha"));
    ASSERT_TRUE(spinUntil([&] { return backend.active() == 1; }, kPatience));
    EXPECT_EQ(backend.inhibitions().size(), 2u);

    kill(app_.pid(), SIGKILL);
    EXPECT_TRUE(spinUntil([&] { return backend.active() == 0; }, kPatience))
        << "the portal lets go of a killed program's inhibition";
    EXPECT_EQ(backend.inhibitions().size(), 2u);
}

// Without a portal, through logind on the system bus: an "idle" block lock taken when the
// sound begins, let go at a failure and at a quit, and gone with a killed program.
TEST_F(KeepAwakeEndToEnd, TheLogindLockFollowsTheSoundAndEndsWithAKill) {
    PrivateSystemBus system;
    LogindDouble logind(system.address());
    ASSERT_TRUE(logind.start());
    const std::vector<std::string> env = {"DBUS_SYSTEM_BUS_ADDRESS=" + system.address()};
    launchStations(env);

    click("Alpha");
    ASSERT_TRUE(plays("Alpha"));
    ASSERT_TRUE(spinUntil([&] { return logind.held() == 1; }, kPatience));
    const auto lock = logind.locks()[0];
    EXPECT_EQ(lock.what, "idle");
    EXPECT_EQ(lock.mode, "block");
    EXPECT_EQ(lock.who, "Loopback Radio");
    EXPECT_EQ(lock.why, "Listening to the radio");

    click("Dead");
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading().starts_with("Dead \u2014 Cannot play"); },
                          kPatience));
    EXPECT_TRUE(spinUntil([&] { return logind.held() == 0; }, kPatience)) << "let go at failure";

    click("Alpha");
    ASSERT_TRUE(plays("Alpha"));
    ASSERT_TRUE(spinUntil([&] { return logind.held() == 1; }, kPatience));
    click("Quit");
    ASSERT_TRUE(spinUntil([&] { return !app_.running(); }, kPatience));
    EXPECT_TRUE(spinUntil([&] { return logind.held() == 0; }, kPatience)) << "let go at quit";

    launchStations(env);
    click("Alpha");
    ASSERT_TRUE(plays("Alpha"));
    ASSERT_TRUE(spinUntil([&] { return logind.held() == 1; }, kPatience));
    kill(app_.pid(), SIGKILL);
    EXPECT_TRUE(spinUntil([&] { return logind.held() == 0; }, kPatience))
        << "the kernel closes a killed program's lock";
    EXPECT_EQ(logind.locks().size(), 3u);
}

}  // namespace
}  // namespace kestrum::testing
