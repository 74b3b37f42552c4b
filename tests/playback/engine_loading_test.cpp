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
#include "core/shell/app_identity.h"
#include "platform/linux/gettext/gettext_string_table.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpris/mpris_service.h"
#include "platform/linux/mpv/mpv_player.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "tests/mpris/mpris_test_client.h"
#include "tests/support/core_setup_gate.h"
#include "tests/support/dbusmenu_reader.h"
#include "tests/support/desktop_env.h"
#include "tests/support/fake_hotkey_platform.h"
#include "tests/support/fixture_list_config.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/program_bus_environment.h"
#include "tests/support/status_notifier_watcher_double.h"
#include "tests/support/watched_mpv_engine.h"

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
        setenv("LANGUAGE", "en", 1);
        setenv("LANG", "C.UTF-8", 1);
        Service<StringTable>::install(std::make_shared<linux::GettextStringTable>(
            "pelio-menu", std::string(KESTRUM_BUILD_DIR) + "/share/locale"));
        Service<AppIdentity>::install(std::make_shared<AppIdentity>(kApp));
        Service<Dispatcher>::install(std::make_shared<linux::GLibDispatcher>());
        Service<RemoteCommandCenter>::install(std::make_shared<RemoteCommandCenter>());
        // Ctrl+Alt+1 plays Alpha.
        defaults_->values[HotkeyManager::channelsKey] = {std::string("alpha")};
        Service<UserDefaults>::install(defaults_);
        Service<HotkeyEventTarget>::install(hotkeys_);
        linux::MpvEngineOptions options;
        options.audioOutput = "null";
        gate.addTo(options);
        engine = std::make_shared<testing::WatchedEngine>(std::move(options));
        Service<MediaEngine>::install(engine);

        connection_ = testing::connectToSessionBus();
        mpris_ = linux::MprisService::start(
            {.identity = "Loading Radio", .quit = [] {}, .app = kApp, .connection = connection_});
        Service<NowPlayingCenter>::install(mpris_);
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(address, nullptr);
        watcher_ = std::make_unique<testing::StatusNotifierWatcherDouble>(address);
        ASSERT_TRUE(watcher_->start());
        panel_ = testing::openBusConnection(address);
        client = std::make_unique<testing::MprisTestClient>(mpris_->busName());
    }

    void TearDown() override {
        gate.open();
        client.reset();
        manager.reset();
        statusBar_.reset();
        watcher_.reset();
        if (panel_) {
            g_dbus_connection_close_sync(panel_, nullptr, nullptr);
            g_object_unref(panel_);
        }
        hotkeyManagerInstance().reset();
        Service<MediaEngine>::install(nullptr);
        engine.reset();
        Service<NowPlayingCenter>::install(nullptr);
        mpris_.reset();
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        Service<HotkeyEventTarget>::install(nullptr);
        Service<UserDefaults>::install(nullptr);
        Service<RemoteCommandCenter>::install(nullptr);
        Service<Dispatcher>::install(nullptr);
        Service<AppIdentity>::install(nullptr);
        Service<StringTable>::install(nullptr);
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
    }

    std::optional<testing::DbusmenuLayout> menu() {
        if (watcher_->registrations().empty()) return std::nullopt;
        GVariant* path = testing::getPropertyAndWait(
            panel_, watcher_->registrations().back().busName(), "/StatusNotifierItem",
            "org.kde.StatusNotifierItem", "Menu");
        if (!path) return std::nullopt;
        std::string menuPath = g_variant_get_string(path, nullptr);
        g_variant_unref(path);
        return testing::readDbusmenuLayout(panel_, watcher_->registrations().back().busName(),
                                           menuPath);
    }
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
    std::shared_ptr<testing::FakeUserDefaults> defaults_ =
        std::make_shared<testing::FakeUserDefaults>();
    std::shared_ptr<testing::FakeHotkeyTarget> hotkeys_ =
        std::make_shared<testing::FakeHotkeyTarget>();
    GDBusConnection* connection_ = nullptr;
    std::shared_ptr<linux::MprisService> mpris_;
    std::unique_ptr<testing::StatusNotifierWatcherDouble> watcher_;
    GDBusConnection* panel_ = nullptr;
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
