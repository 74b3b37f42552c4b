// SPDX-License-Identifier: GPL-3.0-or-later
// The first play of a session, asked by a hotkey while the media engine still loads: the
// manager with the real tray menu and MPRIS on a private session bus and real libmpv,
// whose core set-up is held on a named pipe for as long as the test wants.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/hotkeys/hotkey_event_handler.h"
#include "core/menu/kestrum_manager.h"
#include "core/playback/remote_commands.h"
#include "platform/linux/mpris/mpris_service.h"
#include "platform/linux/mpv/mpv_player.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "tests/mpris/mpris_test_client.h"
#include "tests/support/core_setup_gate.h"
#include "tests/support/desktop_env.h"
#include "tests/support/fake_hotkey_platform.h"
#include "tests/support/fixture_list_config.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/program_bus_environment.h"
#include "tests/support/real_stack.h"

namespace kestrum {
namespace {

using namespace std::chrono_literals;
using testing::FixtureChannel;
using testing::spinFor;
using testing::spinUntil;

const AppIdentity kApp{"org.example.LoadingRadio", "loadingradio", "1"};

[[maybe_unused]] ::testing::Environment* const bus =
    ::testing::AddGlobalTestEnvironment(new testing::ProgramBusEnvironment);

class EngineLoadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services_.start({.app = kApp, .remoteCommands = true});
        // Ctrl+Alt+1 plays Alpha.
        defaults_->values[HotkeyManager::channelsKey] = {std::string("alpha")};
        services_.install<UserDefaults>(defaults_);
        services_.install<HotkeyEventTarget>(hotkeys_);
        linux::MpvEngineOptions options;
        options.audioOutput = "null";
        gate.addTo(options);
        engine = services_.useEngine(std::move(options));
        connection_ = testing::connectToSessionBus();
        auto mpris = services_.installNowPlaying(linux::MprisService::start(
            {.identity = "Loading Radio", .quit = [] {}, .app = kApp, .connection = connection_}));
        ASSERT_TRUE(panel_.start());
        client = std::make_unique<testing::MprisTestClient>(mpris->busName());
    }

    void TearDown() override {
        gate.open();
        client.reset();
        manager.reset();
        statusBar_.reset();
        panel_.stop();
        hotkeyManagerInstance().reset();
        engine.reset();
        services_.stop();
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }

    // The program starts: its item registers and its channels load.
    void startUp() {
        statusBar_ = std::make_unique<linux::TrayStatusBar>("Loading Radio");
        auto item = statusBar_->statusItemWithLength(StatusBar::variableLength);
        testing::FixtureListConfig config;
        config.appName = "Loading Radio";
        config.channels = {{"alpha", "Alpha", stream.url("/a.mp3"), true}};
        manager = std::make_shared<KestrumManager<testing::FixtureListConfig>>(item, config);
        manager->start();
        ASSERT_TRUE(panel_.waitForItem());
    }

    std::optional<testing::DbusmenuLayout> menu() { return panel_.menu(); }
    bool alphaChecked() {
        auto layout = menu();
        const auto* alpha = layout ? layout->root.find("Alpha") : nullptr;
        return alpha && alpha->toggleState == 1;
    }

    testing::LiveStreamFixture stream;
    testing::CoreSetUpGate gate;
    std::shared_ptr<testing::WatchedEngine> engine;
    std::shared_ptr<KestrumManager<testing::FixtureListConfig>> manager;
    std::unique_ptr<testing::MprisTestClient> client;

  private:
    testing::RealServices services_;
    testing::TrayPanel panel_;
    std::shared_ptr<testing::FakeUserDefaults> defaults_ =
        std::make_shared<testing::FakeUserDefaults>();
    std::shared_ptr<testing::FakeHotkeyTarget> hotkeys_ =
        std::make_shared<testing::FakeHotkeyTarget>();
    GDBusConnection* connection_ = nullptr;
    std::unique_ptr<linux::TrayStatusBar> statusBar_;
};

// The panel and the media controls are answered while the engine's first core is still
// being set up, and the play asked for meanwhile starts when it is ready. Each call goes
// through this thread's main loop: one that waited for the engine would hold them until
// the gate opened by itself.
TEST_F(EngineLoadingTest, APlayByHotkeyRightAfterStartIsAnsweredWhileTheEngineLoads) {
    startUp();
    spinFor(200ms);
    ASSERT_TRUE(hotkeyManagerInstance());
    hotkeyManagerInstance()->handleHotkey(0);

    auto asked = std::chrono::steady_clock::now();
    auto layout = menu();
    auto layoutAnswered = std::chrono::steady_clock::now();
    auto status = client->playerProperty("PlaybackStatus");
    auto statusAnswered = std::chrono::steady_clock::now();
    ASSERT_FALSE(gate.opened()) << "the main loop waited for the media engine";
    ::testing::Test::RecordProperty(
        "GetLayoutMs",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(layoutAnswered - asked).count()));
    ::testing::Test::RecordProperty(
        "MprisGetMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           statusAnswered - layoutAnswered)
                                           .count()));
    ASSERT_TRUE(layout);
    const auto* alpha = layout->root.find("Alpha");
    ASSERT_NE(alpha, nullptr) << "the channels are listed";
    EXPECT_EQ(alpha->toggleState, 1) << "checked from the press on";
    EXPECT_EQ(testing::variantString(status), "Playing");
    EXPECT_TRUE(manager->audioPlayer->isConnecting());

    gate.open();
    EXPECT_TRUE(spinUntil(
        [&] {
            return engine->newest() &&
                   engine->newest()->stage() == linux::MpvPlayer::Stage::started;
        },
        20s))
        << "the play asked for while the engine loaded never started";
    EXPECT_EQ(manager->audioPlayer->snapshot().phase, PlaybackPhase::playing);
    EXPECT_TRUE(alphaChecked());
}

}  // namespace
}  // namespace kestrum
