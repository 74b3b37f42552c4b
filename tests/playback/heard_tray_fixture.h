// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manager with the real parts, heard at a sound server: libmpv plays the fixture's
// "/clock" mount in real time into a private PulseAudio server, whose sink a SoundProbe
// records; the tray item and its menu live on a private session bus, read and clicked
// as a panel does. The pitch of the decoded audio, measured inside mpv before its volume,
// tells which moment of the programme plays.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/menu/kestrum_manager.h"
#include "core/shell/app_identity.h"
#include "platform/linux/gettext/gettext_string_table.h"
#include "platform/linux/log/glib_log.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "platform/linux/mpv/mpv_player.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "tests/support/dbusmenu_reader.h"
#include "tests/support/desktop_env.h"
#include "tests/support/fixture_list_config.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/private_sound_server.h"
#include "tests/support/program_bus_environment.h"
#include "tests/support/sound_probe.h"
#include "tests/support/status_notifier_watcher_double.h"
#include "tests/support/watched_mpv_engine.h"

namespace kestrum::testing {

using HeardTrayBus = ProgramBusEnvironment;

// The clock channel, seekable, alone in the menu.
using HeardClockConfig = FixtureListConfig;

class HeardTrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivateSoundServer::available()) GTEST_SKIP() << "no PulseAudio server installed";
    }

    void start() {
        using namespace std::chrono_literals;
        setenv("LANGUAGE", "en", 1);
        setenv("LANG", "C.UTF-8", 1);
        sound_ = std::make_unique<PrivateSoundServer>();
        probe = std::make_unique<SoundProbe>();
        // Warnings reach standard error through the log, as in the application.
        Service<Logger>::install(std::make_shared<linux::GLibLogger>());
        Service<StringTable>::install(std::make_shared<linux::GettextStringTable>(
            "pelio-menu", std::string(KESTRUM_BUILD_DIR) + "/share/locale"));
        Service<AppIdentity>::install(std::make_shared<AppIdentity>(
            AppIdentity{"org.example.HeardRadio", "heardradio", "1"}));
        Service<Dispatcher>::install(std::make_shared<linux::GLibDispatcher>());
        linux::MpvEngineOptions options;  // the desktop's own output: the private server
        options.extraOptions = {{"af",
                                 "@pitch:lavfi=[asetnsamples=n=4410,astats=metadata=1:reset=1:"
                                 "measure_perchannel=Zero_crossings_rate:measure_overall=none]"}};
        engine = std::make_shared<WatchedEngine>(std::move(options));
        Service<MediaEngine>::install(engine);

        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(address, nullptr);
        watcher_ = std::make_unique<StatusNotifierWatcherDouble>(address);
        ASSERT_TRUE(watcher_->start());
        panel_ = openBusConnection(address);
        statusBar_ = std::make_unique<linux::TrayStatusBar>("Heard Radio");

        HeardClockConfig config;
        config.appName = "Heard Radio";
        config.channels = {{"clock", "Clock", stream.url("/clock"), true}};
        auto item = statusBar_->statusItemWithLength(StatusBar::variableLength);
        ASSERT_TRUE(spinUntil([&] { return !watcher_->registrations().empty(); }, 20s));
        itemBusName_ = watcher_->registrations().back().busName();
        manager = std::make_shared<KestrumManager<HeardClockConfig>>(item, config);
        manager->start();
        ASSERT_TRUE(spinUntil([&] { return itemId("Clock") > 0; }, 20s));
    }

    void TearDown() override {
        manager.reset();
        statusBar_.reset();
        watcher_.reset();
        if (panel_) {
            g_dbus_connection_close_sync(panel_, nullptr, nullptr);
            g_object_unref(panel_);
        }
        Service<MediaEngine>::install(nullptr);
        engine.reset();
        Service<Dispatcher>::install(nullptr);
        Service<AppIdentity>::install(nullptr);
        Service<StringTable>::install(nullptr);
        Service<Logger>::install(nullptr);
        probe.reset();
        sound_.reset();
    }

    // --- the panel's side ---

    std::optional<DbusmenuLayout> menu() {
        return readDbusmenuLayout(panel_, itemBusName_, itemString("Menu"));
    }
    // The id of the item with the label, 0 when the menu has none.
    int itemId(const std::string& label) {
        auto layout = menu();
        const DbusmenuNode* node = layout ? layout->root.find(label) : nullptr;
        return node ? node->id : 0;
    }
    bool itemEnabled(const std::string& label) {
        auto layout = menu();
        const DbusmenuNode* node = layout ? layout->root.find(label) : nullptr;
        return node && node->enabled;
    }
    void click(const std::string& label) {
        using namespace std::chrono_literals;
        ASSERT_TRUE(spinUntil([&] { return itemId(label) > 0; }, 10s)) << "no item " << label;
        EXPECT_EQ(
            sendDbusmenuEvent(panel_, itemBusName_, itemString("Menu"), itemId(label), "clicked"),
            "");
    }
    std::string itemString(const std::string& name) {
        GVariant* value = getPropertyAndWait(panel_, itemBusName_, "/StatusNotifierItem",
                                             "org.kde.StatusNotifierItem", name);
        if (!value) return "";
        std::string text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        return text;
    }
    // The tool tip's text under its heading, and the heading.
    std::string toolTip() { return toolTipPart(3); }
    std::string toolTipHeading() { return toolTipPart(2); }
    std::string toolTipPart(int index) {
        GVariant* value = getPropertyAndWait(panel_, itemBusName_, "/StatusNotifierItem",
                                             "org.kde.StatusNotifierItem", "ToolTip");
        if (!value) return "<missing>";
        const char* text = nullptr;
        g_variant_get_child(value, index, "&s", &text);
        std::string result = text ? text : "";
        g_variant_unref(value);
        return result;
    }

    // --- the stream ---

    std::shared_ptr<linux::MpvPlayer> stream_() { return engine->newest(); }
    double position() { return stream_()->currentTime().seconds(); }
    // The pitch of the latest tenth of a second of decoded audio, in Hz.
    double pitch() {
        auto player = stream_();
        auto metadata = player ? player->property("af-metadata/pitch") : std::nullopt;
        if (!metadata) return NAN;
        auto key = metadata->find("Zero_crossings_rate\":\"");
        if (key == std::string::npos) return NAN;
        return std::stod(metadata->substr(key + 22)) * 44100 / 2;
    }
    // The programme time heard now, from a few fresh measurements.
    double heardTime() {
        spinFor(std::chrono::milliseconds(400));
        return LiveStreamFixture::clockGlideTime(pitch());
    }

    void playClockUntilSettled() {
        using namespace std::chrono_literals;
        click("Clock");
        ASSERT_TRUE(spinUntil([&] { return engine->newestStarted(); }, 20s));
        ASSERT_TRUE(spinUntil([&] { return position() > 4; }, 20s));
    }

    LiveStreamFixture stream{{.tls = false, .burstBytes = 16000, .directory = "", .clock = true}};
    std::unique_ptr<SoundProbe> probe;
    std::shared_ptr<WatchedEngine> engine;
    std::shared_ptr<KestrumManager<HeardClockConfig>> manager;

  private:
    std::unique_ptr<PrivateSoundServer> sound_;
    std::unique_ptr<StatusNotifierWatcherDouble> watcher_;
    GDBusConnection* panel_ = nullptr;
    std::unique_ptr<linux::TrayStatusBar> statusBar_;
    std::string itemBusName_;
};

}  // namespace kestrum::testing
