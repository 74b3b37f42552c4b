// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real parts a playback test runs on, started and stopped in one order: the services
// (strings, identity, dispatcher, media commands, the mpv engine, MPRIS) through one
// ServiceInstalls, taken away in reverse; and the panel's side of the tray (a watcher, a
// connection that reads and clicks the item as a panel does). Header-only: link
// kestrum_linux_mpv, kestrum_linux_process, kestrum_linux_mainloop, kestrum_linux_gettext,
// kestrum_linux_tray and (with MPRIS) kestrum_linux_mpris to use it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/playback/remote_commands.h"
#include "core/shell/app_identity.h"
#include "core/shell/service.h"
#include "platform/linux/gettext/gettext_string_table.h"
#include "platform/linux/log/glib_log.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "platform/linux/mpv/mpv_player.h"
#include "tests/support/dbusmenu_reader.h"
#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/support/live_stream_fixture.h"
#include "tests/support/status_notifier_watcher_double.h"
#include "tests/support/watched_mpv_engine.h"

namespace kestrum::testing {

// mpv's audio filter that measures the decoded audio's pitch before the volume, which
// tells which moment of the fixture's "/clock" programme plays.
inline std::pair<std::string, std::string> pitchFilter() {
    return {"af",
            "@pitch:lavfi=[asetnsamples=n=4410,astats=metadata=1:reset=1:"
            "measure_perchannel=Zero_crossings_rate:measure_overall=none]"};
}

// The services, installed in the order they depend on each other.
class RealServices {
  public:
    struct Options {
        AppIdentity app{};
        // Without options the engine waits for useEngine(), for tests that make their
        // own services first or choose the engine per test.
        std::optional<linux::MpvEngineOptions> engine{};
        // Warnings reach standard error through the log, as in the application.
        bool logger = false;
        bool remoteCommands = false;
        // The test's thread keeps the main context for the whole test, as a running main
        // loop does: g_main_context_invoke from another thread would otherwise take a free
        // context and run main-thread work right there.
        bool holdMainContext = false;
    };

    void start(Options options) {
        setenv("LANGUAGE", "en", 1);
        setenv("LANG", "C.UTF-8", 1);
        if (options.holdMainContext) holdsMainContext_ = g_main_context_acquire(nullptr);
        if (options.logger) installs_.install<Logger>(std::make_shared<linux::GLibLogger>());
        installs_.install<StringTable>(std::make_shared<linux::GettextStringTable>(
            "pelio-menu", std::string(KESTRUM_BUILD_DIR) + "/share/locale"));
        installs_.install<AppIdentity>(std::make_shared<AppIdentity>(options.app));
        installs_.install<Dispatcher>(std::make_shared<linux::GLibDispatcher>());
        if (options.remoteCommands)
            installs_.install<RemoteCommandCenter>(std::make_shared<RemoteCommandCenter>());
        if (options.engine) useEngine(std::move(*options.engine));
    }

    // The real engine, watched, installed after what is installed so far.
    std::shared_ptr<WatchedEngine> useEngine(linux::MpvEngineOptions options) {
        engine = std::make_shared<WatchedEngine>(std::move(options));
        installs_.install<MediaEngine>(engine);
        return engine;
    }

    // Any other service the test needs, gone before everything installed earlier.
    template <class T>
    std::shared_ptr<T> install(std::type_identity_t<std::shared_ptr<T>> instance) {
        return installs_.install<T>(std::move(instance));
    }

    // Installs the desktop's media controls, which need the bus (and the commands).
    template <class Center>
    std::shared_ptr<Center> installNowPlaying(std::shared_ptr<Center> center) {
        installs_.install<NowPlayingCenter>(center);
        return center;
    }

    // Everything goes, the latest install first.
    void stop() {
        installs_.clear();
        engine.reset();
        if (holdsMainContext_) g_main_context_release(nullptr);
        holdsMainContext_ = false;
    }

    ~RealServices() { stop(); }

    std::shared_ptr<WatchedEngine> engine;

  private:
    ServiceInstalls installs_;
    bool holdsMainContext_ = false;
};

// A panel on the private session bus: a tray watcher and the connection it reads the
// item and its menu with, as panels do.
class TrayPanel {
  public:
    // The watcher must be there before the item is made.
    bool start() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address) return false;
        watcher_ = std::make_unique<StatusNotifierWatcherDouble>(address);
        if (!watcher_->start()) return false;
        connection_ = openBusConnection(address);
        return connection_ != nullptr;
    }
    // Waits for the item's registration and learns where it is.
    bool waitForItem() {
        using namespace std::chrono_literals;
        if (!spinUntil([&] { return !watcher_->registrations().empty(); }, 20s)) return false;
        itemBusName_ = watcher_->registrations().back().busName();
        return true;
    }
    void stop() {
        watcher_.reset();
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
            connection_ = nullptr;
        }
    }
    ~TrayPanel() { stop(); }

    std::optional<DbusmenuLayout> menu() {
        return readDbusmenuLayout(connection_, itemBusName_, itemString("Menu"));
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
    // The labels of the menu's top level, in order; "---" for a separator.
    std::vector<std::string> topLevel() {
        std::vector<std::string> labels;
        if (auto layout = menu()) {
            for (const auto& child : layout->root.children)
                labels.push_back(child.type == "separator" ? "---" : child.label);
        }
        return labels;
    }
    void click(const std::string& label) {
        using namespace std::chrono_literals;
        ASSERT_TRUE(spinUntil([&] { return itemId(label) > 0; }, 10s)) << "no item " << label;
        EXPECT_EQ(sendDbusmenuEvent(connection_, itemBusName_, itemString("Menu"), itemId(label),
                                    "clicked"),
                  "");
    }
    std::string itemString(const std::string& name) {
        GVariant* value = getPropertyAndWait(connection_, itemBusName_, "/StatusNotifierItem",
                                             "org.kde.StatusNotifierItem", name);
        if (!value) return "";
        std::string text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        return text;
    }
    // The tool tip's text under its heading, and the heading.
    std::string toolTip() { return toolTipPart(3); }
    std::string toolTipHeading() { return toolTipPart(2); }

  private:
    std::string toolTipPart(int index) {
        GVariant* value = getPropertyAndWait(connection_, itemBusName_, "/StatusNotifierItem",
                                             "org.kde.StatusNotifierItem", "ToolTip");
        if (!value) return "<missing>";
        const char* text = nullptr;
        g_variant_get_child(value, index, "&s", &text);
        std::string result = text ? text : "";
        g_variant_unref(value);
        return result;
    }

    std::unique_ptr<StatusNotifierWatcherDouble> watcher_;
    GDBusConnection* connection_ = nullptr;
    std::string itemBusName_;
};

// What the newest stream of the engine plays, heard inside mpv: the fixture's clock.
class ClockListener {
  public:
    explicit ClockListener(std::shared_ptr<WatchedEngine>& engine) : engine_(engine) {}

    std::shared_ptr<linux::MpvPlayer> stream() const { return engine_->newest(); }
    double position() const { return stream()->currentTime().seconds(); }
    // The pitch of the latest tenth of a second of decoded audio, in Hz.
    double pitch() const {
        auto player = stream();
        auto metadata = player ? player->property("af-metadata/pitch") : std::nullopt;
        if (!metadata) return NAN;
        auto key = metadata->find("Zero_crossings_rate\":\"");
        if (key == std::string::npos) return NAN;
        return std::stod(metadata->substr(key + 22)) * 44100 / 2;
    }
    // The programme time heard now, from a few fresh measurements.
    double heardTime() const {
        spinFor(std::chrono::milliseconds(400));
        return LiveStreamFixture::clockGlideTime(pitch());
    }

  private:
    std::shared_ptr<WatchedEngine>& engine_;
};

}  // namespace kestrum::testing
