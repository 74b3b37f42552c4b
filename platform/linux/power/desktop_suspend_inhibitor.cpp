// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/power/desktop_suspend_inhibitor.h"

#include <gio/gio.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "platform/linux/gio/session_bus.h"
#include "platform/linux/log/glib_log.h"
#include "platform/linux/power/logind_inhibit.h"
#include "platform/linux/power/portal_inhibit.h"

namespace kestrum::linux {
namespace {

// Keeps at most one inhibition in step with the latest wish, held through the portal or through
// logind. keepAwake records the wish and calls settle, which finds a way on first need and then
// takes or lets go. Portal, bus and lock answers arrive later on the main loop and look at the
// wish again, so changes made meanwhile are not lost. The callbacks hold the state weakly: an
// answer that comes after the inhibitor is gone changes nothing.
constexpr const char* logDomain = "kestrum-power";

}  // namespace

// Held by shared_ptr so that pending callbacks can carry a weak_ptr to it and notice when it is
// gone.
struct DesktopSuspendInhibitor::State : std::enable_shared_from_this<State> {
    enum class Way { unknown, finding, portal, logind, none };

    std::string appName;
    GDBusConnection* session = nullptr;
    GDBusConnection* system = nullptr;
    // Goes from unknown to finding, then to portal, logind or none. A portal that refuses sends it
    // back to finding once, on the way to logind.
    Way way = Way::unknown;
    bool wanted = false;
    std::string reason;
    // A take on its way: what to do once its answer is in is decided then.
    bool asking = false;
    std::shared_ptr<PortalInhibition> portal;
    int lockFd = -1;
    // Why logind is asked instead of the portal, for the log.
    std::string whyNotPortal;

    // A portal request still unanswered outlives this state: its close makes it keep itself, and
    // it has its own reference to the bus.
    ~State() {
        letGo();
        if (session) g_object_unref(session);
        if (system) g_object_unref(system);
    }

    // Already true while a portal request waits for its answer, since the object exists from the
    // asking on. settle therefore tests asking before it relies on this.
    bool holding() const { return portal || lockFd >= 0; }

    // Brings what is held in line with what is wanted, one request at a time.
    void settle() {
        if (way == Way::unknown && wanted) {
            findWay();
            return;
        }
        // While one of these holds, the wish is only recorded. Without the asking test, a second
        // take could start before the first is answered.
        if (way == Way::finding || way == Way::none || asking) return;
        if (wanted && !holding()) take();
        if (!wanted && holding()) letGo();
    }

    void findWay() {
        way = Way::finding;
        if (!session) session = sessionBus();
        if (!session) {
            openSystemBus("no session bus");
            return;
        }
        std::weak_ptr<State> weak = weak_from_this();
        probePortalInhibit(session, [weak](bool offered) {
            auto self = weak.lock();
            if (!self) return;
            if (!offered) {
                self->openSystemBus("no desktop portal with Inhibit");
                return;
            }
            // The wish may have been withdrawn during the probe, so settle decides whether
            // anything is taken.
            self->way = Way::portal;
            self->settle();
        });
    }

    void openSystemBus(std::string why) {
        whyNotPortal = why;
        auto* data =
            new std::pair<std::weak_ptr<State>, std::string>(weak_from_this(), std::move(why));
        // GIO's callback gets a bare pointer, so the pair is handed over on the heap and the
        // callback's unique_ptr frees it on every path.
        g_bus_get(
            G_BUS_TYPE_SYSTEM, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::pair<std::weak_ptr<State>, std::string>> carried(
                    static_cast<std::pair<std::weak_ptr<State>, std::string>*>(data));
                GError* error = nullptr;
                GDBusConnection* bus = g_bus_get_finish(result, &error);
                auto self = carried->first.lock();
                if (bus) {
                    // The system bus going away must not end the player.
                    g_dbus_connection_set_exit_on_close(bus, FALSE);
                    if (self) {
                        self->system = bus;
                        self->way = Way::logind;
                        self->settle();
                    } else {
                        // The finish call gave us a reference; with no state left to own it, it is
                        // dropped here.
                        g_object_unref(bus);
                    }
                } else if (self) {
                    self->giveUp(carried->second + ", no system bus (" +
                                 (error ? error->message : "unknown error") + ")");
                }
                g_clear_error(&error);
            },
            data);
    }

    void giveUp(const std::string& why) {
        // Final for the run: settle returns early from now on, which also keeps the warning from
        // being repeated.
        way = Way::none;
        logWarning(logDomain, "the system may suspend while playing: " + why);
    }

    void take() {
        asking = true;
        std::weak_ptr<State> weak = weak_from_this();
        if (way == Way::portal) {
            // ask returns before the answer comes, so portal is set by the time the callback runs
            // and can reset it.
            portal =
                PortalInhibition::ask(session, reason, [weak](bool held, const std::string& error) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->asking = false;
                    if (!held) {
                        // A portal whose desktop cannot inhibit (its power service not
                        // running) leaves it to logind.
                        self->portal.reset();
                        // Holds settle back until the system bus is open; asking is already false,
                        // so it would otherwise go back to the portal.
                        self->way = Way::finding;
                        self->openSystemBus("the desktop portal did not inhibit (" + error + ")");
                        return;
                    }
                    self->settle();
                });
            return;
        }
        logindInhibitIdle(system, appName, reason, [weak](int fd, const std::string& error) {
            auto self = weak.lock();
            if (!self) return false;
            self->asking = false;
            if (fd < 0) {
                self->giveUp(self->whyNotPortal + ", and logind refused (" + error + ")");
                return false;
            }
            // Withdrawn while logind was being asked: returning false has the caller close the
            // descriptor, which gives up the lock, and lockFd stays -1.
            if (!self->wanted) return false;
            self->lockFd = fd;
            self->settle();
            return true;
        });
    }

    void letGo() {
        // Each member is emptied before its resource is released, so a second call finds nothing
        // to let go.
        if (portal) std::exchange(portal, nullptr)->close();
        if (lockFd >= 0) close(std::exchange(lockFd, -1));
    }
};

DesktopSuspendInhibitor::DesktopSuspendInhibitor(std::string appName, GDBusConnection* sessionBus)
    : state_(std::make_shared<State>()) {
    state_->appName = std::move(appName);
    if (sessionBus) state_->session = G_DBUS_CONNECTION(g_object_ref(sessionBus));
}

DesktopSuspendInhibitor::~DesktopSuspendInhibitor() = default;

// May be called repeatedly with the same wish. A new reason given while something is held is
// stored but reaches the desktop only with the next take.
void DesktopSuspendInhibitor::keepAwake(bool wanted, const std::string& reason) {
    state_->wanted = wanted;
    if (wanted) state_->reason = reason;
    state_->settle();
}

}  // namespace kestrum::linux
