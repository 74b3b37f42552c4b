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
#include <memory>
#include <optional>
#include <string>

#include "core/menu/kestrum_manager.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "tests/support/fixture_list_config.h"
#include "tests/support/private_sound_server.h"
#include "tests/support/program_bus_environment.h"
#include "tests/support/real_stack.h"
#include "tests/support/sound_probe.h"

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
        sound_ = std::make_unique<PrivateSoundServer>();
        probe = std::make_unique<SoundProbe>();
        linux::MpvEngineOptions options;  // the desktop's own output: the private server
        options.extraOptions = {pitchFilter()};
        services_.start({.app = {"org.example.HeardRadio", "heardradio", "1"},
                         .engine = std::move(options),
                         .logger = true});
        engine = services_.engine;
        ASSERT_TRUE(panel.start());
        statusBar_ = std::make_unique<linux::TrayStatusBar>("Heard Radio");

        HeardClockConfig config;
        config.appName = "Heard Radio";
        config.channels = {{"clock", "Clock", stream.url("/clock"), true}};
        auto item = statusBar_->statusItemWithLength(StatusBar::variableLength);
        ASSERT_TRUE(panel.waitForItem());
        manager = std::make_shared<KestrumManager<HeardClockConfig>>(item, config);
        manager->start();
        ASSERT_TRUE(spinUntil([&] { return itemId("Clock") > 0; }, 20s));
    }

    // The parts go in the reverse of their start.
    void TearDown() override {
        manager.reset();
        statusBar_.reset();
        panel.stop();
        engine.reset();
        services_.stop();
        probe.reset();
        sound_.reset();
    }

    // --- the panel's side ---
    int itemId(const std::string& label) { return panel.itemId(label); }
    bool itemEnabled(const std::string& label) { return panel.itemEnabled(label); }
    void click(const std::string& label) { panel.click(label); }
    std::string toolTip() { return panel.toolTip(); }
    std::string toolTipHeading() { return panel.toolTipHeading(); }

    // --- the stream ---
    double position() { return clock.position(); }
    double heardTime() { return clock.heardTime(); }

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
    TrayPanel panel;
    ClockListener clock{engine};

  private:
    std::unique_ptr<PrivateSoundServer> sound_;
    RealServices services_;
    std::unique_ptr<linux::TrayStatusBar> statusBar_;
};

}  // namespace kestrum::testing
