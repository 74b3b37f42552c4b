// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/portal/desktop_hotkey_target.h"

#include <glib.h>

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/linux/portal/portal_hotkey_target.h"
#include "platform/linux/x11/x11_hotkey_target.h"

namespace kestrum::linux {

// Puts one hotkey target in front of two: the desktop portal, tried first on Wayland, and X11 key
// grabs, used on X11 or when the portal offers no shortcuts. While the portal's answer is
// outstanding, handlers, registrations and descriptions are only recorded in State; choose then
// replays them on the target picked, and later calls are passed to it directly. If neither can be
// used, chosen stays null and isAvailable() is false. The targets' callbacks hold a plain pointer
// to State, so the destructor detaches them before State goes.
HotkeyRoute hotkeyRouteFor(const char* waylandDisplay, const char* sessionType) {
    // A null display with the session type "wayland" gives portalFirst; an empty display with
    // "x11" gives x11.
    bool wayland = (waylandDisplay && *waylandDisplay) ||
                   (sessionType && std::strcmp(sessionType, "wayland") == 0);
    return wayland ? HotkeyRoute::portalFirst : HotkeyRoute::x11;
}

namespace {

void say(const std::string& text) {
    const char* program = g_get_prgname();
    std::fprintf(stderr, "%s: %s\n", program ? program : program_invocation_short_name,
                 text.c_str());
}

}  // namespace

struct DesktopHotkeyTarget::State {
    struct Registration {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        EventHotKeyID id;
    };
    struct Handler {
        HotkeyEventHandler function;
        void* userData;
    };

    // Until the portal has answered, neither target is chosen.
    bool deciding = false;
    // Set only on the portal route. If the portal wins, chosen is the same object; if X11 takes
    // over, this is emptied.
    std::shared_ptr<PortalHotkeyTarget> portal;
    std::shared_ptr<HotkeyEventTarget> chosen;
    std::vector<Registration> registrations;
    std::vector<Handler> handlers;
    // Keyed by id.id, so describing a shortcut again replaces its earlier text.
    std::map<std::uint32_t, std::pair<EventHotKeyID, std::string>> descriptions;
    std::function<void()> changeHandler;
    std::uint64_t nextRef = 1;

    void changed() {
        if (changeHandler) changeHandler();
    }

    // Hands everything asked of the undecided target to the chosen one.
    void choose(std::shared_ptr<HotkeyEventTarget> target) {
        deciding = false;
        chosen = std::move(target);
        if (chosen) {
            for (const auto& handler : handlers)
                chosen->installHandler(handler.function, handler.userData);
            for (const auto& r : registrations)
                chosen->registerHotkey(r.keyCode, r.modifiers, r.id);
            for (const auto& [slot, description] : descriptions)
                chosen->describeHotkey(description.first, description.second);
            // Set after the replay, so that our own handler is told once, by changed() below, and
            // not for single steps of it.
            chosen->setChangeHandler([this] { changed(); });
        }
        changed();
    }

    // The reason is put in front of the message as it is, so it brings its own separator or is
    // empty.
    void chooseX11(const char* why) {
        auto x11 = std::make_shared<X11HotkeyTarget>();
        if (x11->isConnected()) {
            say(std::string(why) + "global shortcuts through X11 key grabs");
            choose(std::move(x11));
        } else {
            say(std::string(why) + "no X display either: global shortcuts are unavailable");
            choose(nullptr);
        }
    }
};

DesktopHotkeyTarget::DesktopHotkeyTarget(GDBusConnection* bus, HotkeyRoute route,
                                         std::filesystem::path offerFile)
    : state_(std::make_shared<State>()) {
    // The X11 route is settled before the constructor returns, when no change handler can be set
    // yet; the owner learns the outcome by asking isAvailable().
    if (route == HotkeyRoute::x11) {
        state_->chooseX11("");
        return;
    }
    state_->deciding = true;
    state_->portal = std::make_shared<PortalHotkeyTarget>(bus, std::move(offerFile));
    // A shared pointer in the handler would form a cycle: State owns the portal, whose handler
    // would then own State.
    State* state = state_.get();
    state_->portal->setStateHandler([state](PortalHotkeyTarget::State now) {
        using S = PortalHotkeyTarget::State;
        // choose clears deciding, so a later change to connecting does not replay everything a
        // second time.
        if (state->deciding && now == S::connecting) {
            say("global shortcuts through the desktop portal (GlobalShortcuts version " +
                std::to_string(state->portal->version().value_or(0)) + ")");
            state->choose(state->portal);
        } else if (state->deciding && now == S::absent) {
            // This runs inside the portal's own callback, so the object has to outlive it. Moving
            // it out also leaves state->portal null, and the destructor then skips it.
            auto portal = std::move(state->portal);
            state->chooseX11("the desktop portal offers no GlobalShortcuts; ");
            // Dropped after its own callback has returned.
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return gboolean(G_SOURCE_REMOVE); },
                new std::shared_ptr<PortalHotkeyTarget>(std::move(portal)),
                [](gpointer data) {
                    // The idle function itself does nothing; our reference to the portal is
                    // released here, when the idle source is destroyed.
                    delete static_cast<std::shared_ptr<PortalHotkeyTarget>*>(data);
                });
        } else if (now == S::refused) {
            say("the desktop portal refused the global shortcuts: they are unavailable");
        }
    });
}

DesktopHotkeyTarget::~DesktopHotkeyTarget() {
    if (state_->portal) state_->portal->setStateHandler(nullptr);
    if (state_->chosen) state_->chosen->setChangeHandler(nullptr);
}

void DesktopHotkeyTarget::installHandler(HotkeyEventHandler handler, void* userData) {
    if (!handler) return;
    state_->handlers.push_back({handler, userData});
    if (state_->chosen) state_->chosen->installHandler(handler, userData);
}

std::optional<HotkeyRef> DesktopHotkeyTarget::registerHotkey(std::uint32_t keyCode,
                                                             std::uint32_t modifiers,
                                                             EventHotKeyID id) {
    if (state_->deciding) {
        // Kept for whichever target is chosen; until then it counts as made.
        state_->registrations.push_back({keyCode, modifiers, id});
        return HotkeyRef{state_->nextRef++};
    }
    if (!state_->chosen) return std::nullopt;
    auto ref = state_->chosen->registerHotkey(keyCode, modifiers, id);
    // Only registrations the target accepted are recorded here, unlike those made while undecided.
    if (ref) state_->registrations.push_back({keyCode, modifiers, id});
    return ref;
}

void DesktopHotkeyTarget::describeHotkey(EventHotKeyID id, const std::string& description) {
    state_->descriptions[id.id] = {id, description};
    if (state_->chosen) state_->chosen->describeHotkey(id, description);
}

std::optional<std::string> DesktopHotkeyTarget::triggerDescription(EventHotKeyID id) const {
    return state_->chosen ? state_->chosen->triggerDescription(id) : std::nullopt;
}

bool DesktopHotkeyTarget::isAvailable() const {
    // While the portal is still asked, the shortcuts are taken to work: saying otherwise
    // for a moment would only flicker.
    if (state_->deciding) return true;
    return state_->chosen && state_->chosen->isAvailable();
}

HotkeyAssignment DesktopHotkeyTarget::assignment(EventHotKeyID id) const {
    if (state_->deciding) return HotkeyAssignment::awaited;
    return state_->chosen ? state_->chosen->assignment(id) : HotkeyAssignment::unassigned;
}

void DesktopHotkeyTarget::setChangeHandler(std::function<void()> handler) {
    // Kept in State and not handed to the target, so it can be set before or after the choice;
    // setting it does not call it.
    state_->changeHandler = std::move(handler);
}

}  // namespace kestrum::linux
