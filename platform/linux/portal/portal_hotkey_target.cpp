// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/portal/portal_hotkey_target.h"

#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/linux/gio/glib_handles.h"
#include "platform/linux/portal/offered_shortcuts.h"
#include "platform/linux/portal/portal_trigger.h"

namespace kestrum::linux {
namespace {

// Talks to the desktop portal over D-Bus: it reads the interface version, creates a session, then
// either lists the shortcuts bound earlier or offers them for binding. Each portal method is
// answered by a Response signal on a request object, which is matched to its continuation by path.
// One shared Session holds all the state, and the asynchronous callbacks hold it weakly, so late
// answers find nothing once the target is gone. Hotkeys are registered first and described after;
// the first description is what lets the binding start. Activations then run through the installed
// handlers, newest first.
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// Portal responses: 0 success, 1 the user cancelled, 2 anything else.
constexpr guint32 responseSuccess = 0;
// Also handed to a continuation when the method call itself fails, so it has one failure path for
// both cases.
constexpr guint32 responseOther = 2;

// Lives on the stack of onActivated() while the handlers run, so a handler must read the id during
// its call and not keep the pointer.
class ActivatedShortcut final : public HotkeyEvent {
  public:
    explicit ActivatedShortcut(EventHotKeyID id) : id_(id) {}
    HotkeyStatus readHotKeyID(EventHotKeyID& out) const override {
        out = id_;
        return hotkeyStatusOk;
    }

  private:
    EventHotKeyID id_;
};

// A string member of a vardict, or none when it is missing or of another type. Session
// handles come as strings from some portals and as object paths from others.
std::optional<std::string> lookupText(GVariant* dict, const char* key) {
    if (!dict) return std::nullopt;
    GVariant* value = g_variant_lookup_value(dict, key, nullptr);
    if (!value) return std::nullopt;
    std::optional<std::string> text;
    // g_variant_get_string() accepts both types, but its pointer belongs to the value; the copy
    // into text has to come before the unref.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
}

}  // namespace

// Owned by the target through a shared_ptr. Callbacks take a weak_ptr and lock it for as long as
// they run, so a handler may destroy the target without pulling the Session from under the running
// callback.
struct PortalHotkeyTarget::Session : std::enable_shared_from_this<Session> {
    using Done = std::function<void(Session&, guint32 response, GVariant* results)>;

    // preferredTrigger is what this program suggests, trigger what the desktop reported. The two
    // may differ, and trigger stays empty until an answer names keys.
    struct Shortcut {
        EventHotKeyID id;
        std::string shortcutId;
        std::optional<std::string> preferredTrigger;
        std::string description;
        std::optional<std::string> trigger;
    };
    struct Handler {
        HotkeyEventHandler function;
        void* userData;
    };
    // Erasing the map entry ends the subscription as well, so done is moved out before the entry
    // goes.
    struct PendingRequest {
        SignalSubscription subscription;
        Done done;
    };
    // Allocated for one D-Bus call and freed by callFinished(), whichever way the call ends.
    struct CallData {
        std::weak_ptr<Session> session;
        std::function<void(Session&, GVariant* reply, GError* error)> done;
    };

    GDBusConnection* bus = nullptr;
    // Where the last offer the desktop answered is kept from run to run; empty keeps none.
    std::filesystem::path offerFile;
    // Shared by the calls made through call(); cancelled once, in the destructor.
    GCancellable* cancellable = g_cancellable_new();
    State state = State::probing;
    // Empty until probe() has its answer, and left empty when the portal has no such interface.
    std::optional<std::uint32_t> version;
    // Empty while no session is open; scheduleBind() and the destructor both rely on that.
    std::string sessionHandle;
    std::vector<SignalSubscription> sessionSignals;
    std::vector<Shortcut> shortcuts;
    std::vector<Handler> handlers;
    std::function<void(State)> stateHandler;
    std::function<void()> changeHandler;
    std::map<std::string, PendingRequest> requests;
    // Set by the first describeHotkey() and not cleared. Until then nothing is bound, so the
    // desktop is not shown bare ids before the texts arrive.
    bool described = false;
    // True from scheduleBind() until the idle callback reaches bind(); further changes in between
    // join that one run.
    bool bindScheduled = false;
    // True while a ListShortcuts or BindShortcuts request waits for its response.
    bool binding = false;
    // Set when bind() is called during such a request; the answer then runs bind() once more,
    // however many changes came in.
    bool bindAgain = false;
    // Decides how a failed BindShortcuts is read: before any success it means refused, after one
    // the earlier keys are kept.
    bool everBound = false;
    // Once set, scheduleBind() does nothing for the rest of this Session, while the state stays
    // bound.
    bool rebindRefused = false;
    // Whether this run has asked the desktop anything about the shortcuts yet.
    bool asked = false;
    // Whether the desktop has said which shortcuts it bound.
    bool answered = false;
    SourceHandle bindSource;
    // Counts up per request, so two outstanding requests cannot share an object path.
    unsigned tokens = 0;
    std::uint64_t nextRef = 1;

    // Takes its own reference on the connection. A null bus is allowed and makes probe() report
    // absent.
    Session(GDBusConnection* connection, std::filesystem::path file)
        : bus(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
          offerFile(std::move(file)) {}

    ~Session() {
        // The pending bind and the signal subscriptions go with their handles.
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        // Without a bus no session was ever opened, so there is nothing to close or release.
        if (!bus) return;
        // The desktop drops the shortcuts with the session; nobody waits for the answer.
        if (!sessionHandle.empty()) {
            // The no-auto-start flag keeps this from launching a portal merely to close a session.
            // The call does not use the cancellable, which is already cancelled here.
            g_dbus_connection_call(bus, portalName, sessionHandle.c_str(),
                                   "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
        }
        g_object_unref(bus);
    }

    // --- plumbing ---------------------------------------------------------------------

    void call(const char* interface, const char* method, GVariant* parameters,
              const GVariantType* replyType,
              std::function<void(Session&, GVariant*, GError*)> done) {
        // GIO runs callFinished() for success, failure and cancellation alike, so ownership can
        // pass through the raw pointer. A reply that is not of replyType arrives as an error,
        // which lets done unpack it without a type check.
        auto* data = new CallData{weak_from_this(), std::move(done)};
        g_dbus_connection_call(bus, portalName, portalPath, interface, method, parameters,
                               replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &callFinished,
                               data);
    }

    static void callFinished(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CallData> call(static_cast<CallData*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Exactly one of reply and error is set. Both are released below, so done must copy or
        // reference what it wants to keep.
        if (auto self = call->session.lock()) call->done(*self, reply, error);
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
    }

    SignalSubscription subscribe(const char* interface, const char* member, const char* path,
                                 GDBusSignalCallback callback) {
        // The weak_ptr on the heap is the user data of the signal; GIO deletes it through the last
        // argument once the subscription has ended and no callback can use it any more.
        return SignalSubscription(
            bus, g_dbus_connection_signal_subscribe(
                     bus, portalName, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                     callback, new std::weak_ptr<Session>(weak_from_this()),
                     [](gpointer data) { delete static_cast<std::weak_ptr<Session>*>(data); }));
    }

    // Gives null when the Session is gone; each signal callback must check for that first.
    static std::shared_ptr<Session> from(gpointer data) {
        return static_cast<std::weak_ptr<Session>*>(data)->lock();
    }

    std::string nextToken() { return "kestrum" + std::to_string(++tokens); }

    // Where the portal puts the Request object for a token: known before the call, so
    // the answer cannot slip past between the call and the subscription.
    std::string requestPath(const std::string& token) const {
        // The portal derives the path from the unique bus name without its colon and with dots as
        // underscores. For ":1.42" and token "kestrum1" the result ends in
        // "/request/1_42/kestrum1".
        std::string sender = g_dbus_connection_get_unique_name(bus);
        if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
        std::replace(sender.begin(), sender.end(), '.', '_');
        return std::string(portalPath) + "/request/" + sender + "/" + token;
    }

    // Keyed by object path, because that is what the Response signal carries back to onResponse().
    void watchRequest(const std::string& path, Done done) {
        requests[path] = {
            subscribe("org.freedesktop.portal.Request", "Response", path.c_str(), &onResponse),
            std::move(done)};
    }

    // Calls a method that answers through a Request object. The parameters must carry
    // the token as handle_token.
    void request(const char* method, GVariant* parameters, const std::string& token, Done done) {
        std::string expected = requestPath(token);
        watchRequest(expected, std::move(done));
        call(shortcutsInterface, method, parameters, G_VARIANT_TYPE("(o)"),
             [expected](Session& self, GVariant* reply, GError*) {
                 // The method reply and the Response signal may come in either order. If the
                 // signal was first, onResponse() has removed the entry and nothing is left to do.
                 auto pending = self.requests.find(expected);
                 if (pending == self.requests.end()) return;  // answered already
                 // The call failed, so no Response will follow. The continuation must still run,
                 // or binding would stay true and block later binds.
                 if (!reply) {
                     Done failed = std::move(pending->second.done);
                     self.requests.erase(pending);
                     failed(self, responseOther, nullptr);
                     return;
                 }
                 // "&o" borrows the text from reply, which lives until callFinished() releases it
                 // after this lambda.
                 const char* actual = nullptr;
                 g_variant_get(reply, "(&o)", &actual);
                 if (expected == actual) return;
                 // A portal older than handle tokens chose its own path.
                 Done moved = std::move(pending->second.done);
                 self.requests.erase(pending);
                 self.watchRequest(actual, std::move(moved));
             });
    }

    static void onResponse(GDBusConnection*, const char*, const char* path, const char*,
                           const char*, GVariant* parameters, gpointer data) {
        // The type is checked before unpacking because g_variant_get() requires a matching format.
        // The locked pointer keeps the Session alive through done.
        auto self = from(data);
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        auto pending = self->requests.find(path);
        if (pending == self->requests.end()) return;
        // Taken out and erased before it runs, since done often starts the next request and so
        // changes the map.
        Done done = std::move(pending->second.done);
        self->requests.erase(pending);
        guint32 response = responseOther;
        GVariant* results = nullptr;
        // "@a{sv}" yields a new reference, released after done returns; continuations borrow
        // results.
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        done(*self, response, results);
        g_variant_unref(results);
    }

    // The state handler hears of each change, the change handler just of those that flip
    // availability. Probing to connecting calls the first alone; connecting to refused calls both.
    void setState(State next) {
        if (state == next) return;
        bool wasAvailable = available();
        // Stored before the handlers run, so that state() and isAvailable() already give the new
        // answer inside them.
        state = next;
        if (stateHandler) stateHandler(state);
        if (wasAvailable != available() && changeHandler) changeHandler();
    }

    // Probing and connecting count as available, so hotkeys can be registered before the portal
    // has answered.
    bool available() const { return state != State::absent && state != State::refused; }

    // --- the conversation -------------------------------------------------------------

    void probe() {
        // The target's constructor calls probe(), so this change happens before a state handler
        // can be set; the owner learns of it from state().
        if (!bus) {
            setState(State::absent);
            return;
        }
        // Reading one property settles two questions: whether the portal has GlobalShortcuts at
        // all, and in which version.
        call("org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", shortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
             [](Session& self, GVariant* reply, GError*) {
                 // Stays null when the call failed. Otherwise it is a reference of its own, hence
                 // an unref on both ways out.
                 GVariant* value = nullptr;
                 if (reply) g_variant_get(reply, "(v)", &value);
                 if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
                     if (value) g_variant_unref(value);
                     self.setState(State::absent);
                     return;
                 }
                 self.version = g_variant_get_uint32(value);
                 g_variant_unref(value);
                 self.createSession();
             });
    }

    // The state stays at connecting through the session's creation and until the desktop answers a
    // list or a bind.
    void createSession() {
        setState(State::connecting);
        std::string token = nextToken();
        // The builder lives on the stack; passing its address for "a{sv}" in g_variant_new()
        // consumes and clears it, so it needs no cleanup.
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string("kestrum_session"));
        request("CreateSession", g_variant_new("(a{sv})", &options), token,
                [](Session& self, guint32 response, GVariant* results) {
                    auto handle = response == responseSuccess
                                      ? lookupText(results, "session_handle")
                                      : std::nullopt;
                    // The handle is later packed as an object path, which GVariant accepts only
                    // when well formed, so a bad one has to stop here.
                    if (!handle || !g_variant_is_object_path(handle->c_str())) {
                        self.setState(State::refused);
                        return;
                    }
                    self.sessionHandle = *handle;
                    self.watchSession();
                    // Descriptions given before the session existed were held back by
                    // scheduleBind(), so they are taken up now. Without any, the first
                    // describeHotkey() starts the bind.
                    if (self.described) self.scheduleBind();
                });
    }

    void watchSession() {
        // Activated and ShortcutsChanged come from the portal's own path and name the session as
        // their first argument, hence isOurSession(). Closed is sent from the session's path and
        // needs no such test.
        sessionSignals.push_back(
            subscribe(shortcutsInterface, "Activated", portalPath, &onActivated));
        sessionSignals.push_back(
            subscribe(shortcutsInterface, "ShortcutsChanged", portalPath, &onShortcutsChanged));
        sessionSignals.push_back(subscribe("org.freedesktop.portal.Session", "Closed",
                                           sessionHandle.c_str(), &onSessionClosed));
    }

    // Descriptions arrive one slot at a time; they go to the desktop together.
    void scheduleBind() {
        // Nothing is lost by returning without a session: the shortcuts are already stored, and
        // the CreateSession answer calls this again.
        if (bindScheduled || sessionHandle.empty() || state == State::refused || rebindRefused)
            return;
        bindScheduled = true;
        // Runs when the main loop is next idle, so five describeHotkey() calls in a row end in one
        // request with all five texts.
        bindSource = SourceHandle::idle(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) {
                // The Session is locked before its source handle is reset, and data is not touched
                // afterwards.
                if (auto self = from(data)) {
                    self->bindSource.reset();
                    self->bind();
                }
                return gboolean(G_SOURCE_REMOVE);
            },
            new std::weak_ptr<Session>(weak_from_this()),
            [](gpointer data) { delete static_cast<std::weak_ptr<Session>*>(data); });
    }

    void bind() {
        // Cleared first, so that a change arriving from here on can schedule another run.
        bindScheduled = false;
        // The session may have been refused or closed between scheduling and this run.
        if (state == State::refused) return;
        if (binding) {
            // One call at a time, so the last answer is the one for the last texts.
            bindAgain = true;
            return;
        }
        // Taken before the stored record is read, since that record counts only if it equals what
        // would be offered now.
        ShortcutOffer offer = currentOffer();
        if (!asked) {
            asked = true;
            // Some desktops open their settings or ask the user at every BindShortcuts, so
            // the same set of shortcuts is offered once; later runs ask what is bound.
            auto last = readAnsweredOffer(offerFile);
            // Equality covers the desktop, the portal version and each shortcut's id, description,
            // preferred trigger and place. Renaming one shortcut is enough to go to BindShortcuts
            // instead.
            if (last && last->offer == offer) {
                list(last->listedAny);
                return;
            }
        }
        offerShortcuts(std::move(offer));
    }

    ShortcutOffer currentOffer() const {
        const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
        ShortcutOffer offer;
        // With the variable unset and version 1 this gives " GlobalShortcuts 1". A portal update
        // changes the text, so the stored offer no longer matches.
        offer.desktop = std::string(desktop ? desktop : "") + " GlobalShortcuts " +
                        std::to_string(version.value_or(0));
        for (const auto& shortcut : shortcuts) {
            offer.shortcuts.push_back({shortcut.shortcutId, offeredDescription(shortcut),
                                       shortcut.preferredTrigger.value_or("")});
        }
        return offer;
    }

    // A shortcut not yet described is shown by its id, such as "slot-1". The reference points into
    // the shortcut and lasts no longer than it does.
    static const std::string& offeredDescription(const Shortcut& shortcut) {
        return shortcut.description.empty() ? shortcut.shortcutId : shortcut.description;
    }

    // Asks which of the shortcuts offered in an earlier run the desktop has bound.
    void list(bool listedBefore) {
        // Held across the request just as for BindShortcuts, so a bind() in the meantime sets
        // bindAgain rather than starting a second one.
        binding = true;
        std::string token = nextToken();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        request("ListShortcuts", g_variant_new("(oa{sv})", sessionHandle.c_str(), &options), token,
                [listedBefore](Session& self, guint32 response, GVariant* results) {
                    self.binding = false;
                    GVariant* bound = response == responseSuccess ? reportedList(results) : nullptr;
                    bool listed = bound && self.listsAnyOfOurs(bound);
                    // An empty list is accepted when the earlier answer was empty too: the user
                    // left the shortcuts unbound, and they are not asked again. If that answer had
                    // listed one of ours and this one has none, they are offered once more.
                    if (!bound || (listedBefore && !listed)) {
                        // A desktop that keeps shortcuts only for a session, or cannot
                        // list them, is offered them again; it bound them before without
                        // asking anyone.
                        if (bound) g_variant_unref(bound);
                        // Built afresh, because descriptions may have changed while the list was
                        // awaited.
                        self.offerShortcuts(self.currentOffer());
                        return;
                    }
                    // Shortcuts found in the list count as bound, so a later failed BindShortcuts
                    // keeps them instead of ending in refused.
                    self.everBound = true;
                    self.setState(State::bound);
                    self.takeAnswer(bound);
                    g_variant_unref(bound);
                    if (self.bindAgain) {
                        self.bindAgain = false;
                        self.bind();
                    }
                });
    }

    // The shortcuts an answer lists, or none when it lists nothing of the right type.
    static GVariant* reportedList(GVariant* results) {
        // Looking up by type gives null for a missing or mistyped member; a list that is found is
        // a new reference the caller must release.
        return results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                       : nullptr;
    }

    bool listsAnyOfOurs(GVariant* list) const {
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* id = nullptr;
        GVariant* properties = nullptr;
        bool found = false;
        // "&s" borrows the id from the list, while "@a{sv}" hands over a reference on each round,
        // which is why the loop runs to the end and releases each one.
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            found = found || std::any_of(shortcuts.begin(), shortcuts.end(),
                                         [&](const Shortcut& s) { return s.shortcutId == id; });
            g_variant_unref(properties);
        }
        return found;
    }

    // The message is built from the current shortcuts; the offer parameter is only kept for the
    // record. The two agree because callers make the offer just before, with no return to the main
    // loop between.
    void offerShortcuts(ShortcutOffer offer) {
        binding = true;
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& shortcut : shortcuts) {
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&properties, "{sv}", "description",
                                  g_variant_new_string(offeredDescription(shortcut).c_str()));
            // Left out altogether when portalTrigger() found no form for the key, leaving the
            // choice to the desktop.
            if (shortcut.preferredTrigger) {
                g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                                      g_variant_new_string(shortcut.preferredTrigger->c_str()));
            }
            g_variant_builder_add(&list, "(s@a{sv})", shortcut.shortcutId.c_str(),
                                  g_variant_builder_end(&properties));
        }
        std::string token = nextToken();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        request("BindShortcuts",
                g_variant_new("(o@a(sa{sv})sa{sv})", sessionHandle.c_str(),
                              g_variant_builder_end(&list), "", &options),
                token,
                [offer = std::move(offer)](Session& self, guint32 response, GVariant* results) {
                    // Cleared before the answer is handled; otherwise the bind() at the end would
                    // see a request still running and just set bindAgain again.
                    self.binding = false;
                    if (response == responseSuccess) {
                        self.everBound = true;
                        self.setState(State::bound);
                        // No list at all is the same answer as an empty one: nothing bound.
                        GVariant* bound = reportedList(results);
                        bool listed = bound && self.listsAnyOfOurs(bound);
                        // Records the offer as it was sent, not the shortcuts as they are now. A
                        // failed or refused bind writes nothing, so the next run does not take it
                        // for answered.
                        writeAnsweredOffer(self.offerFile, {offer, listed});
                        self.takeAnswer(bound);
                        if (bound) g_variant_unref(bound);
                    } else if (!self.everBound) {
                        // The user turned the shortcuts down; asking again at every change
                        // would only pester.
                        self.setState(State::refused);
                        return;
                    } else {
                        // Newer portals bind a session's shortcuts once only. The keys
                        // bound before keep working; only their descriptions go stale, and
                        // asking again would fail the same way.
                        self.rebindRefused = true;
                        self.bindAgain = false;
                    }
                    if (self.bindAgain) {
                        self.bindAgain = false;
                        self.bind();
                    }
                });
    }

    // Takes the triggers the desktop reports for the whole list of shortcuts (null for
    // an answer without any); a shortcut it leaves out or reports without keys has none.
    void takeAnswer(GVariant* list) {
        // Collected by id first, so that shortcuts missing from the list can be told apart below.
        // If an id appears twice, the last entry counts.
        std::map<std::string, std::optional<std::string>> reported;
        if (list) {
            GVariantIter iter;
            g_variant_iter_init(&iter, list);
            const char* id = nullptr;
            GVariant* properties = nullptr;
            while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
                auto trigger = lookupText(properties, "trigger_description");
                // Empty text means bound to no keys, the same as no text, so assignment() gives
                // unassigned for both.
                if (trigger && trigger->empty()) trigger.reset();
                reported[id] = trigger;
                g_variant_unref(properties);
            }
        }
        // The first answer counts as a change even when it brings no keys, because assignment()
        // moves from awaited to unassigned.
        bool changed = !answered;
        answered = true;
        for (auto& shortcut : shortcuts) {
            auto found = reported.find(shortcut.shortcutId);
            auto trigger = found == reported.end() ? std::nullopt : found->second;
            // A shortcut that had "Ctrl+F1" and is now left out loses its trigger here. An
            // identical repeated report changes nothing and calls no handler.
            if (trigger != shortcut.trigger) {
                shortcut.trigger = std::move(trigger);
                changed = true;
            }
        }
        if (changed && changeHandler) changeHandler();
    }

    // The caller must have checked the type, since child 0 is read as an object path. Such a path
    // cannot be empty, so nothing matches while sessionHandle is empty.
    bool isOurSession(GVariant* parameters) const {
        const char* handle = nullptr;
        g_variant_get_child(parameters, 0, "&o", &handle);
        return handle && sessionHandle == handle;
    }

    static void onActivated(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, gpointer data) {
        auto self = from(data);
        // Comes first because the child reads below need exactly this layout.
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        if (!self->isOurSession(parameters)) return;
        const char* id = nullptr;
        g_variant_get_child(parameters, 1, "&s", &id);
        auto shortcut = std::find_if(self->shortcuts.begin(), self->shortcuts.end(),
                                     [&](const Shortcut& s) { return s.shortcutId == id; });
        if (shortcut == self->shortcuts.end()) return;
        // Copies the id, so a handler that registers another hotkey, and so may move the vector's
        // elements, does not affect the event.
        ActivatedShortcut event(shortcut->id);
        // A handler may install another, so walk a copy.
        auto chain = self->handlers;
        // Newest handler first; the walk stops at the first result other than not handled. With A
        // installed before B, A is called only if B passes the event on.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (it->function(nullptr, &event, it->userData) != hotkeyStatusNotHandled) break;
        }
    }

    static void onShortcutsChanged(GDBusConnection*, const char*, const char*, const char*,
                                   const char*, GVariant* parameters, gpointer data) {
        auto self = from(data);
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
        if (!self->isOurSession(parameters)) return;
        GVariant* list = g_variant_get_child_value(parameters, 1);
        // The signal carries the session's whole list, so shortcuts absent from it lose their
        // triggers.
        self->takeAnswer(list);
        g_variant_unref(list);
    }

    static void onSessionClosed(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant*, gpointer data) {
        auto self = from(data);
        if (!self) return;
        // Ends the subscriptions, including the one now being delivered; the locked pointer keeps
        // the Session itself alive.
        self->sessionSignals.clear();
        // With the handle empty, scheduleBind() stays idle and the destructor sends no Close. It
        // is cleared before setState(), so handlers already see the session gone.
        self->sessionHandle.clear();
        self->setState(State::refused);
    }
};

PortalHotkeyTarget::PortalHotkeyTarget(GDBusConnection* bus, std::filesystem::path offerFile)
    : session_(std::make_shared<Session>(bus, std::move(offerFile))) {
    // Called here and not in the Session constructor, because weak_from_this() is empty until
    // make_shared() has finished.
    session_->probe();
}

// Drops the owning reference. If a callback is running, the Session lasts until that returns;
// otherwise it is torn down at once.
PortalHotkeyTarget::~PortalHotkeyTarget() = default;

PortalHotkeyTarget::State PortalHotkeyTarget::state() const {
    return session_->state;
}

std::optional<std::uint32_t> PortalHotkeyTarget::version() const {
    return session_->version;
}

// The handler is told of later changes, not of the present state, so the owner should also read
// state() after setting it.
void PortalHotkeyTarget::setStateHandler(std::function<void(State)> handler) {
    session_->stateHandler = std::move(handler);
}

std::string PortalHotkeyTarget::shortcutId(EventHotKeyID id) {
    // Widened to 64 bits before adding one, so id 0 gives "slot-1" and even 4294967295 does not
    // wrap to zero.
    return "slot-" + std::to_string(std::uint64_t(id.id) + 1);
}

void PortalHotkeyTarget::installHandler(HotkeyEventHandler handler, void* userData) {
    // A null handler is ignored, since onActivated() calls each entry unchecked.
    if (handler) session_->handlers.push_back({handler, userData});
}

std::optional<HotkeyRef> PortalHotkeyTarget::registerHotkey(std::uint32_t keyCode,
                                                            std::uint32_t modifiers,
                                                            EventHotKeyID id) {
    // Refused once the portal is absent or has turned the session down; while it is still being
    // probed, registration goes ahead.
    if (!session_->available()) return std::nullopt;
    std::string shortcutId = PortalHotkeyTarget::shortcutId(id);
    auto& shortcuts = session_->shortcuts;
    // Shortcut ids are the desktop's key, so one id is registered once per process.
    bool taken = std::any_of(shortcuts.begin(), shortcuts.end(), [&](const Session::Shortcut& s) {
        return s.shortcutId == shortcutId;
    });
    if (taken) return std::nullopt;
    // Stored without a description or a trigger; the desktop hears of it with the next bind.
    shortcuts.push_back({id, shortcutId, portalTrigger(keyCode, modifiers), {}, std::nullopt});
    // Before the first description this waits for describeHotkey(); after it, a new shortcut has
    // to trigger its own bind.
    if (session_->described) session_->scheduleBind();
    // References start at 1 and rise by one per registration, so no two successful calls return
    // the same one.
    return HotkeyRef{session_->nextRef++};
}

void PortalHotkeyTarget::describeHotkey(EventHotKeyID id, const std::string& description) {
    auto& shortcuts = session_->shortcuts;
    auto shortcut = std::find_if(shortcuts.begin(), shortcuts.end(),
                                 [&](const Session::Shortcut& s) { return s.id == id; });
    if (shortcut == shortcuts.end()) return;
    // The very first description schedules a bind even if it is empty and so equals the stored
    // text; without this the binding would not start.
    bool first = !session_->described;
    session_->described = true;
    if (shortcut->description == description && !first) return;
    shortcut->description = description;
    session_->scheduleBind();
}

// None covers an unknown id, an answer still to come and a shortcut without keys; assignment()
// tells the waiting case apart.
std::optional<std::string> PortalHotkeyTarget::triggerDescription(EventHotKeyID id) const {
    const auto& shortcuts = session_->shortcuts;
    auto shortcut = std::find_if(shortcuts.begin(), shortcuts.end(),
                                 [&](const Session::Shortcut& s) { return s.id == id; });
    if (shortcut == shortcuts.end()) return std::nullopt;
    return shortcut->trigger;
}

HotkeyAssignment PortalHotkeyTarget::assignment(EventHotKeyID id) const {
    const auto& shortcuts = session_->shortcuts;
    auto shortcut = std::find_if(shortcuts.begin(), shortcuts.end(),
                                 [&](const Session::Shortcut& s) { return s.id == id; });
    // Availability comes before the answer, so after a refusal or a closed session the result is
    // unassigned, not an endless awaited or an outdated reported.
    if (shortcut == shortcuts.end() || !session_->available()) return HotkeyAssignment::unassigned;
    if (!session_->answered) return HotkeyAssignment::awaited;
    return shortcut->trigger ? HotkeyAssignment::reported : HotkeyAssignment::unassigned;
}

bool PortalHotkeyTarget::isAvailable() const {
    return session_->available();
}

void PortalHotkeyTarget::setChangeHandler(std::function<void()> handler) {
    // Replaces the earlier handler; an empty one turns the notices off, as both places that call
    // it test it first.
    session_->changeHandler = std::move(handler);
}

}  // namespace kestrum::linux
