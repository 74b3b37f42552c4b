// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktop/desktop_session.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/analytics/analytics.h"
#include "core/hotkeys/hotkey_event_handler.h"
#include "core/hotkeys/hotkey_event_target.h"
#include "core/hotkeys/user_defaults.h"
#include "core/images/image_cache_files.h"
#include "core/images/radio_image_cache.h"
#include "core/menu/sleep_timer.h"
#include "core/playback/media_engine.h"
#include "core/playback/remote_commands.h"
#include "core/shell/clipboard.h"
#include "core/shell/dispatch.h"
#include "core/shell/graphics.h"
#include "core/shell/host_system.h"
#include "core/shell/localized.h"
#include "core/shell/logger.h"
#include "core/shell/login_item.h"
#include "core/shell/play_history_store.h"

#include "core/shell/notifications.h"
#include "core/shell/rendered_image_store.h"
#include "core/shell/status_item.h"
#include "core/shell/suspend_inhibitor.h"
#include "core/shell/url_session.h"
#include "platform/linux/autostart/xdg_autostart.h"
#include "platform/linux/curl/curl_url_session.h"
#include "platform/linux/defaults/json_user_defaults.h"
#include "platform/linux/files/atomic_file.h"
#include "platform/linux/files/linux_host_system.h"
#include "platform/linux/files/sleep_timer_pace.h"
#include "platform/linux/files/xdg_folders.h"
#include "platform/linux/gettext/gettext_string_table.h"
#include "platform/linux/gio/session_bus.h"
#include "platform/linux/history/play_history_file.h"
#include "platform/linux/imaging/cairo_graphics.h"
#include "platform/linux/imaging/image_file_store.h"
#include "platform/linux/log/glib_log.h"
#include "platform/linux/mainloop/glib_application.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "platform/linux/mpris/mpris_service.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "platform/linux/network/connectivity_watch.h"
#include "platform/linux/notify/freedesktop_notifier.h"
#include "platform/linux/portal/desktop_hotkey_target.h"
#include "platform/linux/power/desktop_suspend_inhibitor.h"
#include "platform/linux/process/process_settings.h"
#include "platform/linux/tray/tray_status_bar.h"
#include "platform/linux/x11/x11_clipboard.h"

namespace kestrum::linux {
namespace {

// When no tray has taken the item in by then, the engine warms up all the same.
constexpr guint kMediaWarmUpFallbackMs = 3000;

}  // namespace

namespace {

// Without its bus connection the tray item and the media controls are gone and nothing
// could ever quit the process, so it ends at once, saying why, rather than linger unseen.
void exitOnLostBus(GDBusConnection*, gboolean remotePeerVanished, GError* error, gpointer) {
    std::fprintf(stderr, "%s: lost the session bus connection (%s); quitting\n",
                 program_invocation_short_name,
                 error                ? error->message
                 : remotePeerVanished ? "the bus went away"
                                      : "closed");
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

std::string currentExecutablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

DesktopSession::DesktopSession(DesktopOptions options) : options_(std::move(options)) {
    // Before any thread starts: threads that allocate before the allocator is limited to
    // one arena get arenas of their own, and streams would open in any of them.
    applyProcessSettings();
    // First in, last out: every other service may log until it is gone.
    services_.install<Logger>(std::make_shared<GLibLogger>());
    dispatcher_ = std::make_shared<GLibDispatcher>();
    services_.install<Dispatcher>(dispatcher_);
    application_ = services_.install<Application>(std::make_shared<GLibApplication>());
    services_.install<AppIdentity>(std::make_shared<AppIdentity>(options_.identity));
    services_.install<HostSystem>(std::make_shared<LinuxHostSystem>());
}

DesktopSession::~DesktopSession() {
    // The delegate's menu, player and hotkeys use the services until they are gone.
    application_->setDelegate(nullptr);
    hotkeyManagerInstance().reset();
    // Background work still running uses the services too: none starts from here on,
    // and what runs is waited for, up to a bound (a task stuck on the network is left).
    dispatcher_->shutDown();
    // The bus services and the X connection (installed last) go before the main
    // context they watch and the dispatcher (installed first).
    services_.clear();
    application_.reset();
    if (bus_) {
        g_signal_handlers_disconnect_by_func(bus_, reinterpret_cast<gpointer>(exitOnLostBus),
                                             nullptr);
        g_object_unref(bus_);
    }
}

int DesktopSession::run(std::shared_ptr<ApplicationDelegate> delegate) {
    application_->setDelegate(std::move(delegate));
    application_->run();
    return 0;
}

std::optional<int> DesktopSession::start(const char* program) {
    std::string problem;
    Claim claim = claimSingleInstance(problem);
    if (claim != Claim::claimed) {
        std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
        return claim == Claim::alreadyRunning ? 0 : 1;
    }
    install();
    return std::nullopt;
}

DesktopSession::Claim DesktopSession::claimSingleInstance(std::string& problem) {
    GError* error = nullptr;
    GDBusConnection* bus = sessionBus(&error);
    if (!bus) {
        problem = std::string("no D-Bus session bus (") +
                  (error ? error->message : "unknown error") + "); the tray item needs one";
        g_clear_error(&error);
        return Claim::impossible;
    }
    // The process lives as long as its bus connection; quitting must stay in our hands.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(exitOnLostBus), nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", options_.identity.applicationId.c_str(), 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    bus_ = bus;
    if (!reply) {
        problem = std::string("cannot claim ") + options_.identity.applicationId + ": " +
                  (error ? error->message : "unknown error");
        g_clear_error(&error);
        return Claim::impossible;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1 && result != 4) {  // primary owner, or already ours
        problem = options_.displayName + " is already running";
        return Claim::alreadyRunning;
    }
    return Claim::claimed;
}

void DesktopSession::install() {
    if (auto minute = sleepTimerMinuteFromEnvironment()) SleepTimer::setMinuteLength(*minute);
    services_.install<StringTable>(std::make_shared<GettextStringTable>(
        options_.textDomain, GettextStringTable::localeDirBesideExecutable(),
        options_.englishTexts));
    services_.install<Graphics>(std::make_shared<CairoGraphics>());
    // The status image of the last run comes from the cache: drawing it would first start
    // the font system, a good part of the time before the tray item shows.
    std::string imagesFolder;
    if (auto cacheHome = xdgCacheHome(); !cacheHome.empty()) {
        imagesFolder = (cacheHome / options_.identity.applicationId / "images").string();
        services_.install<RenderedImageStore>(std::make_shared<ImageFileStore>(imagesFolder));
    }
    services_.install<URLSession>(std::make_shared<CurlURLSession>());
    services_.install<UserDefaults>(
        std::make_shared<JsonUserDefaults>(options_.identity.applicationId));
    // What the framework's shared() accessors hand out: made here, after the services
    // they use (URL session, graphics, dispatcher), and gone before them.
    services_.install<Analytics>(Analytics::make());
    services_.install<RadioImageCache>(
        std::make_shared<RadioImageCache>(defaultImageCacheDirectory()));
    // The caches are written atomically too; what writers killed midway left goes now.
    for (const auto& cache : {defaultImageCacheDirectory(), imagesFolder})
        if (!cache.empty()) removeStaleTemporaryFilesIn(cache);
    // Wayland keeps keys from X11 grabs; there the desktop portal hands out shortcuts.
    // What the desktop was offered is learnt state, not a setting: it lives in the state
    // folder, where losing it costs one more question to the desktop.
    auto stateHome = xdgStateHome();
    services_.install<HotkeyEventTarget>(std::make_shared<DesktopHotkeyTarget>(
        bus_, hotkeyRouteFor(g_getenv("WAYLAND_DISPLAY"), g_getenv("XDG_SESSION_TYPE")),
        stateHome.empty() ? stateHome
                          : stateHome / options_.identity.applicationId / "portal-shortcuts.json"));
    services_.install<PlayHistoryStore>(std::make_shared<PlayHistoryFile>(
        stateHome.empty()
            ? stateHome
            : stateHome / options_.identity.applicationId / options_.historyFileName));
    // Wayland sessions reach their clipboard through XWayland, where there is one.
    if (auto clipboard = std::make_shared<X11Clipboard>(); clipboard->isConnected())
        services_.install<Clipboard>(clipboard);

    auto command = options_.launchCommand;
    if (command.empty()) command.push_back(currentExecutablePath());
    services_.install<LoginItemService>(std::make_shared<XdgAutostartLoginItem>(
        options_.identity.applicationId, options_.displayName, command,
        options_.identity.applicationId));

    auto tray = std::make_shared<TrayStatusBar>(options_.displayName);
    services_.install<StatusBar>(tray);
    // The media engine gets ready shortly after start-up, off the main thread: loading
    // libmpv takes well over 100 ms (far more under load), which must neither hold the
    // tray item back nor sit on the first click. Opening the menu hurries it along, and a
    // stream asked for before it is ready opens when it is.
    MpvEngineOptions media = options_.media ? *options_.media : MpvEngineOptions();
    media.spareOnDemand = true;
    auto engine = std::make_shared<MpvEngine>(media);
    services_.install<MediaEngine>(engine);
    services_.install<Connectivity>(std::make_shared<ConnectivityWatch>());
    services_.install<UserNotifier>(
        std::make_shared<FreedesktopNotifier>(options_.displayName, bus_));
    services_.install<SuspendInhibitor>(
        std::make_shared<DesktopSuspendInhibitor>(options_.displayName, bus_));
    std::weak_ptr<MpvEngine> weakEngine = engine;
    tray->setMenuOpeningHandler([weakEngine] {
        if (auto e = weakEngine.lock()) e->prepareToPlay();
    });
    // The engine warms up once the item is on screen and the main loop has nothing else
    // to do; without a tray to take the item in, a while after start-up all the same.
    auto warmUpWhenIdle = [weakEngine] {
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) {
                if (auto e = static_cast<std::weak_ptr<MpvEngine>*>(data)->lock()) e->prepare();
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<MpvEngine>(weakEngine),
            [](gpointer data) { delete static_cast<std::weak_ptr<MpvEngine>*>(data); });
    };
    tray->setItemShownHandler(warmUpWhenIdle);
    g_timeout_add_full(
        G_PRIORITY_LOW, kMediaWarmUpFallbackMs,
        [](gpointer data) {
            if (auto e = static_cast<std::weak_ptr<MpvEngine>*>(data)->lock()) e->prepare();
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<MpvEngine>(weakEngine),
        [](gpointer data) { delete static_cast<std::weak_ptr<MpvEngine>*>(data); });
    services_.install<RemoteCommandCenter>(std::make_shared<RemoteCommandCenter>());
    std::weak_ptr<Application> app = application_;
    services_.install<NowPlayingCenter>(MprisService::start({.identity = options_.displayName,
                                                             .quit =
                                                                 [app] {
                                                                     if (auto a = app.lock())
                                                                         a->terminate();
                                                                 },
                                                             .app = std::nullopt,
                                                             .connection = nullptr}));
}

}  // namespace kestrum::linux
