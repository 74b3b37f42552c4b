// SPDX-License-Identifier: GPL-3.0-or-later
// Pausing live radio and getting back to live, in one process with the real parts: the
// manager, libmpv playing the fixture's "/clock" mount in real time (null output, the
// pitch of the decoded audio measured inside mpv), the tray item and its menu on a
// private session bus, read and clicked as a panel does, and MPRIS read by a client.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/menu/kestrum_manager.h"
#include "platform/linux/mpris/mpris_service.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "tests/mpris/mpris_test_client.h"
#include "tests/support/program_bus_environment.h"
#include "tests/support/real_stack.h"

namespace kestrum {
namespace {

using namespace std::chrono_literals;
using testing::FixtureChannel;
using testing::LiveStreamFixture;
using testing::spinFor;
using testing::spinUntil;

const AppIdentity kApp{"org.example.TimeShiftRadio", "timeshiftradio", "1"};

[[maybe_unused]] ::testing::Environment* const bus =
    ::testing::AddGlobalTestEnvironment(new testing::ProgramBusEnvironment);

// The clock channel at the top of the menu, a tone that cannot seek in a section below.
struct ClockConfig {
    using Channel = FixtureChannel;
    std::string appName = "Time Shift Radio";
    std::string broadcasterName = "Fixture Broadcasting";
    std::string flagEmoji = "📻";
    std::vector<FixtureChannel> channels;

    std::vector<FixtureChannel> loadChannels() const { return channels; }
    std::vector<MenuSection<FixtureChannel>> menuSections(
        const std::vector<FixtureChannel>& loaded) const {
        return {{std::nullopt, {loaded.at(0)}}, {std::string("More"), {loaded.at(1)}}};
    }
};

class TimeShiftTest : public ::testing::Test {
  protected:
    // Starts everything with a time-shift window of the given size.
    void start(std::int64_t windowBytes = std::int64_t{24} << 20) {
        linux::MpvEngineOptions options;
        options.audioOutput = "null";
        options.backBufferBytes = windowBytes;
        options.extraOptions = {testing::pitchFilter()};
        services_.start({.app = kApp, .engine = std::move(options), .remoteCommands = true});
        engine = services_.engine;

        connection_ = testing::connectToSessionBus();
        mpris_ =
            services_.installNowPlaying(linux::MprisService::start({.identity = "Time Shift Radio",
                                                                    .quit = [] {},
                                                                    .app = kApp,
                                                                    .connection = connection_}));

        ASSERT_TRUE(panel.start());
        statusBar_ = std::make_unique<linux::TrayStatusBar>("Time Shift Radio");
        ClockConfig config;
        config.channels = {{"clock", "Clock", stream.url("/clock"), true},
                           {"tone", "Tone", stream.url("/clock"), false}};
        auto item = statusBar_->statusItemWithLength(StatusBar::variableLength);
        ASSERT_TRUE(panel.waitForItem());
        manager = std::make_shared<KestrumManager<ClockConfig>>(item, config);
        manager->start();
        client = std::make_unique<testing::MprisTestClient>(mpris_->busName());
        ASSERT_TRUE(client->waitForPlayer());
        ASSERT_TRUE(spinUntil([&] { return itemId("Clock") > 0; }, 20s));
    }

    // The parts go in the reverse of their start; the bus connection after MPRIS.
    void TearDown() override {
        client.reset();
        manager.reset();
        statusBar_.reset();
        panel.stop();
        engine.reset();
        mpris_.reset();
        services_.stop();
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }

    // --- the panel's side ---
    int itemId(const std::string& label) { return panel.itemId(label); }
    std::vector<std::string> topLevel() { return panel.topLevel(); }
    void click(const std::string& label) { panel.click(label); }
    std::string toolTip() { return panel.toolTip(); }
    std::string toolTipHeading() { return panel.toolTipHeading(); }

    // --- the stream ---
    std::shared_ptr<linux::MpvPlayer> stream_() { return clock.stream(); }
    double heardTime() { return clock.heardTime(); }
    // Seconds the audio heard is behind the programme on air.
    double heardDelay() { return stream.clockNow() - heardTime(); }
    double position() { return clock.position(); }
    MediaTimeRange window() {
        auto ranges = stream_()->seekableTimeRanges();
        return ranges.empty() ? MediaTimeRange{} : ranges.back();
    }
    // The bytes mpv holds for the stream, behind and ahead of the position.
    double cachedBytes() {
        auto state = stream_()->property("demuxer-cache-state");
        auto key = state ? state->find("\"total-bytes\":") : std::string::npos;
        return key == std::string::npos ? NAN : std::stod(state->substr(key + 14));
    }

    void playClockUntilSettled() {
        click("Clock");
        ASSERT_TRUE(spinUntil([&] { return engine->newestStarted(); }, 20s));
        // Past the time the player needs to learn the stream's live lag.
        ASSERT_TRUE(spinUntil([&] { return position() > 4; }, 20s));
    }

    LiveStreamFixture stream{{.tls = false, .burstBytes = 16000, .directory = "", .clock = true}};
    std::shared_ptr<testing::WatchedEngine> engine;
    std::shared_ptr<KestrumManager<ClockConfig>> manager;
    std::unique_ptr<testing::MprisTestClient> client;
    testing::TrayPanel panel;
    testing::ClockListener clock{engine};

  private:
    testing::RealServices services_;
    GDBusConnection* connection_ = nullptr;
    std::shared_ptr<linux::MprisService> mpris_;
    std::unique_ptr<linux::TrayStatusBar> statusBar_;
};

TEST_F(TimeShiftTest, ResumeContinuesFromThePausedMomentAndShowsHowFarBehindLive) {
    start();
    playClockUntilSettled();
    EXPECT_EQ(toolTip(), "") << "a stream playing live is not behind";
    EXPECT_EQ(itemId("Back to Live"), 0);

    click("Clock");  // pause
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading().ends_with("Paused"); }, 10s));
    double pausedAt = heardTime();
    spinFor(20s);
    EXPECT_EQ(stream.openStreams("/clock"), 1) << "the pause kept the connection";
    click("Clock");  // resume
    ASSERT_TRUE(spinUntil([&] { return manager->audioPlayer->isPlaying(); }, 10s));

    EXPECT_NEAR(heardTime(), pausedAt, 1.5) << "the audio goes on from the paused moment";
    EXPECT_NEAR(heardDelay(), 20, 3);
    EXPECT_EQ(stream.connections("/clock"), 1);

    // The delay, as the tool tip and a media widget show it.
    ASSERT_TRUE(spinUntil([&] { return toolTip().find("behind live") != std::string::npos; }, 10s))
        << toolTip();
    std::string shown = toolTip();
    int minutes = 0, seconds = 0;
    ASSERT_EQ(std::sscanf(shown.c_str(), "%d:%d behind live", &minutes, &seconds), 2) << shown;
    EXPECT_NEAR(minutes * 60 + seconds, 20, 3) << shown;
    double place = testing::variantInt64(client->playerProperty("Position")) / 1e6;
    MediaTimeRange range = window();
    EXPECT_NEAR(place, position() - range.start.seconds(), 0.5)
        << "Position is the place in the window";
    EXPECT_NEAR(range.duration.seconds() - place, 20, 3) << "the window ends at the live edge";
}

TEST_F(TimeShiftTest, BackToLiveShowsUnderThePlayingChannelAndJumpsToTheLiveEdge) {
    start();
    playClockUntilSettled();
    click("Clock");
    spinFor(12s);
    click("Clock");

    ASSERT_TRUE(spinUntil([&] { return itemId("Back to Live") > 0; }, 10s));
    std::vector<std::string> expected = {"Clock", "Back to Live", "---", "More"};
    std::vector<std::string> labels = topLevel();
    ASSERT_GE(labels.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4), expected);
    EXPECT_GT(heardDelay(), 9);

    click("Back to Live");
    ASSERT_TRUE(spinUntil([&] { return itemId("Back to Live") == 0; }, 10s))
        << "the item goes once the stream is live";
    EXPECT_LT(heardDelay(), 4) << "the audio is the live programme's";
    EXPECT_EQ(toolTip(), "");
    EXPECT_TRUE(manager->audioPlayer->isPlaying());
    EXPECT_EQ(stream.connections("/clock"), 1);
}

TEST_F(TimeShiftTest, APauseLongerThanTheWindowResumesAtItsStartWithBoundedMemory) {
    // About ten seconds of the 128 kbit/s stream.
    constexpr std::int64_t kWindowBytes = 340000;
    start(kWindowBytes);
    playClockUntilSettled();
    click("Clock");
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading().ends_with("Paused"); }, 10s));
    double pausedAt = heardTime();
    double endAtPause = position() + window().duration.seconds();
    double mostCached = 0;
    for (int i = 0; i < 60; ++i) {  // about thirty seconds, three windows
        spinFor(500ms);
        mostCached = std::max(mostCached, cachedBytes());
    }
    MediaTimeRange range = window();
    double endNow = mediaTimeRangeGetEnd(range).seconds();
    // The window goes on filling at the pace of the air; what is kept stays bounded.
    EXPECT_GT(endNow - endAtPause, 20) << "the stream was read on during the pause";
    EXPECT_LT(mostCached, 2.5 * kWindowBytes);
    EXPECT_EQ(stream.openStreams("/clock"), 1);

    click("Clock");
    ASSERT_TRUE(spinUntil([&] { return manager->audioPlayer->isPlaying(); }, 10s));
    EXPECT_TRUE(manager->audioPlayer->resumedAtWindowStart());
    double delay = heardDelay();
    EXPECT_GT(heardTime() - pausedAt, 15) << "the paused moment had left the window";
    EXPECT_GT(delay, 5);
    EXPECT_LT(delay, 14) << "resumed at the window's start, not further back";
    EXPECT_TRUE(
        spinUntil([&] { return toolTip().find("resumed at its start") != std::string::npos; }, 5s))
        << toolTip();
    EXPECT_EQ(stream.connections("/clock"), 1) << "never reconnected";
}

TEST_F(TimeShiftTest, AChannelThatCannotSeekResumesLiveWithoutBackToLive) {
    start();
    click("Tone");
    ASSERT_TRUE(spinUntil([&] { return engine->newestStarted(); }, 20s));
    ASSERT_TRUE(spinUntil([&] { return position() > 4; }, 20s));
    click("Tone");
    ASSERT_TRUE(spinUntil([&] { return toolTipHeading().ends_with("Paused"); }, 10s));
    spinFor(12s);
    click("Tone");
    // It comes back as a new stream from the live edge.
    ASSERT_TRUE(spinUntil(
        [&] { return engine->players.size() == 2 && engine->newestStarted() && position() > 1; },
        20s));

    EXPECT_LT(heardDelay(), 4) << "resumed live";
    EXPECT_EQ(itemId("Back to Live"), 0);
    EXPECT_EQ(toolTip(), "");
}

}  // namespace
}  // namespace kestrum
