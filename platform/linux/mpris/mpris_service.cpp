// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpris/mpris_service.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/linux/gio/dbus_method_table.h"
#include "platform/linux/gio/session_bus.h"
#include "platform/linux/log/glib_log.h"
#include "platform/linux/mpris/mpris_interfaces.h"
#include "platform/linux/mpris/mpris_metadata.h"
#include "platform/linux/mpris/mpris_names.h"
#include "platform/linux/mpris/mpris_property_values.h"

namespace kestrum::linux {
namespace {

// The properties whose changes are announced. Position is left out on purpose: it
// moves with playback and clients learn of jumps through Seeked.
constexpr const char* kAnnouncedProperties[] = {"PlaybackStatus", "Metadata", "CanGoNext",
                                                "CanGoPrevious",  "CanSeek",  "Volume"};

// GDBus keeps calling back until it has dropped its user data, possibly after the
// service is gone; each registration therefore holds only a weak reference.
using WeakService = std::weak_ptr<MprisService>;

// GDBus takes one untyped pointer per registration, so the weak reference is boxed on the heap.
// Each registration needs a box of its own: it frees it through freeWeak, and a shared box would
// be freed twice.
gpointer boxWeak(const std::shared_ptr<MprisService>& service) {
    return new WeakService(service);
}
void freeWeak(gpointer data) {
    delete static_cast<WeakService*>(data);
}
// The result keeps the service alive for the length of the callback, and is null once the last
// owner has let go. The box stays, as GDBus may call again.
std::shared_ptr<MprisService> lockWeak(gpointer data) {
    return static_cast<WeakService*>(data)->lock();
}

// Replying gives up the invocation, so nothing may answer or use it afterwards.
void replyGone(GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownObject", "The media player has shut down");
}

// The method is named as the client called it, so a refused Stop is reported as Stop although it
// was delivered as a pause.
std::string refusalMessage(std::string_view method) {
    std::string message = "The player turned down " + std::string(method);
    if (method == "Play") return message + ": no channel has been chosen yet";
    if (method == "Next" || method == "Previous") {
        return message + ": nothing is playing, or the current channel cannot be sought";
    }
    return message;
}

// Takes over the heap copy of the quit function and frees it on return. The flush's outcome is
// ignored: a broken connection must not keep the application from quitting.
void quitAfterFlush(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> quit(static_cast<std::function<void()>*>(data));
    g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
    (*quit)();
}

}  // namespace

// The C side of GDBus: each callback finds its service through a weak reference.
struct MprisServiceCallbacks {
    static void rootMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer data) {
        // A method added to the introspection XML needs a row here as well.
        static constexpr DbusMethod<MprisService> methods[] = {
            {"Raise", "()", &MprisService::raise},
            {"Quit", "()", &MprisService::quit},
        };
        dispatch(methods, data, method, parameters, invocation);
    }

    static void playerMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
        using Kind = RemoteCommandKind;
        // A row holds a plain member pointer and has no room for an argument, so the command's
        // kind is fixed as a template argument.
        static constexpr DbusMethod<MprisService> methods[] = {
            {"Play", "()", &MprisService::command<Kind::play>},
            {"Pause", "()", &MprisService::command<Kind::pause>},
            {"PlayPause", "()", &MprisService::command<Kind::togglePlayPause>},
            {"Next", "()", &MprisService::command<Kind::nextTrack>},
            {"Previous", "()", &MprisService::command<Kind::previousTrack>},
            // A live stream has no stop; silence is what the user asks for.
            {"Stop", "()", &MprisService::command<Kind::pause>},
            {"Seek", "(x)", &MprisService::seek},
            {"SetPosition", "(ox)", &MprisService::notOffered},
            {"OpenUri", "(s)", &MprisService::notOffered},
        };
        dispatch(methods, data, method, parameters, invocation);
    }

    template <std::size_t size>
    static void dispatch(const DbusMethod<MprisService> (&methods)[size], gpointer data,
                         const gchar* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation) {
        // Held until the handler returns, so the service cannot go away in the middle of a call.
        auto service = lockWeak(data);
        if (!service) return replyGone(invocation);
        // False means that no handler took the invocation, so it is answered here. Otherwise the
        // reply is the handler's duty, or the client waits until its call times out.
        if (!dispatchDbusMethod(methods, *service, method, parameters, invocation)) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
        }
    }

    // GDBus expects either a value, whose floating reference it takes over, or null with the error
    // set.
    static GVariant* rootGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* property, GError** error, gpointer data) {
        if (auto service = lockWeak(data)) return service->rootProperty(property);
        g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                            "The media player has shut down");
        return nullptr;
    }

    static GVariant* playerGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError** error, gpointer data) {
        // Reads use the current state and not the last announced values, so a client polling
        // Position gets a fresh one each time.
        if (auto service = lockWeak(data)) return service->playerProperty(property);
        g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                            "The media player has shut down");
        return nullptr;
    }

    // Rate stays at 1.0; the answer still tells the client whether its value made
    // sense. A volume goes to the player, which publishes what it then plays at.
    static gboolean playerSet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* property, GVariant* value, GError** error,
                              gpointer data) {
        // The type is tested first because g_variant_get_double may only be called on a double. A
        // Volume of 0.5 passes, 1.5 is refused.
        if (!g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) ||
            !mprisPropertyValueAccepted(property, g_variant_get_double(value))) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                        "%s cannot be set to that value", property);
            return FALSE;
        }
        if (std::string_view(property) == "Volume") {
            if (auto service = lockWeak(data))
                service->volumeRequested(g_variant_get_double(value));
        }
        return TRUE;
    }

    static void nameAcquired(GDBusConnection*, const gchar*, gpointer data) {
        // The name is granted some time after start has returned, so the flag is set from here.
        if (auto service = lockWeak(data)) service->ownsName_ = true;
    }

    // GDBus also calls this when the name could not be had in the first place, and with a null
    // connection when the connection has closed.
    static void nameLost(GDBusConnection* connection, const gchar*, gpointer data) {
        if (auto service = lockWeak(data)) service->nameLost(connection);
    }
};

namespace {

// No setter, as the XML declares all root properties read-only.
const GDBusInterfaceVTable kRootVTable = {
    MprisServiceCallbacks::rootMethod, MprisServiceCallbacks::rootGet, nullptr, {}};
const GDBusInterfaceVTable kPlayerVTable = {MprisServiceCallbacks::playerMethod,
                                            MprisServiceCallbacks::playerGet,
                                            MprisServiceCallbacks::playerSet,
                                            {}};

}  // namespace

MprisService::MprisService(Options options) : options_(std::move(options)) {
    // An identity given in the options wins over the installed one. With neither, app_ keeps its
    // initial value and the fallbacks below apply.
    if (options_.app) {
        app_ = *options_.app;
    } else if (auto installed = Service<AppIdentity>::get()) {
        app_ = *installed;
    }
    // Without a short name the identity names the bus. The track path falls back from the
    // application id to the short name.
    busName_ = mprisBusName(app_.shortName.empty() ? options_.identity : app_.shortName);
    trackPathPrefix_ =
        mprisTrackPathPrefix(app_.applicationId.empty() ? app_.shortName : app_.applicationId);
    // announceChanges compares against these values and g_variant_equal takes no null, so every
    // announced property needs a starting value.
    for (const char* name : kAnnouncedProperties) {
        announced_[name] = VariantRef(g_variant_ref_sink(playerProperty(name)));
    }
}

// Construction takes two steps because shared_from_this, which the registrations need, works only
// once a shared pointer owns the object. A service comes back even without a bus; it then keeps
// its state but sends nothing.
std::shared_ptr<MprisService> MprisService::start(Options options) {
    std::shared_ptr<MprisService> service(new MprisService(std::move(options)));
    // A supplied connection gets an extra reference here, which the unref at the end gives back.
    // exportOn takes another one for the service to keep.
    GDBusConnection* connection =
        service->options_.connection ? G_DBUS_CONNECTION(g_object_ref(service->options_.connection))
                                     : sessionBus();
    if (!connection) {
        service->nameLost(nullptr);
        return service;
    }
    // Objects first, name second: a client that sees the name finds the player there.
    service->exportOn(connection);
    // With no flags set, a name that already has an owner is not taken from it; the request waits
    // in the bus's queue.
    service->nameOwner_ = OwnedName(g_bus_own_name_on_connection(
        connection, service->busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        MprisServiceCallbacks::nameAcquired, MprisServiceCallbacks::nameLost, boxWeak(service),
        freeWeak));
    g_object_unref(connection);
    return service;
}

MprisService::~MprisService() {
    // The name, then the objects, go with their handles.
    if (connection_) g_object_unref(connection_);
}

void MprisService::exportOn(GDBusConnection* connection) {
    // connection_ is set at the end of the first run, so the objects are registered at most once.
    if (connection_) return;
    GError* error = nullptr;
    rootRegistration_ = ObjectRegistration(
        connection, g_dbus_connection_register_object(
                        connection, kMprisObjectPath, mprisRootInterfaceInfo(), &kRootVTable,
                        boxWeak(shared_from_this()), freeWeak, &error));
    // The player is registered only after the root succeeded. This also keeps error null for the
    // second call, as GLib requires, and lets one check below serve both.
    if (rootRegistration_) {
        playerRegistration_ = ObjectRegistration(
            connection, g_dbus_connection_register_object(
                            connection, kMprisObjectPath, mprisPlayerInterfaceInfo(),
                            &kPlayerVTable, boxWeak(shared_from_this()), freeWeak, &error));
    }
    if (error) {
        logWarning("kestrum-mpris", std::string("MPRIS player not exported: ") + error->message);
        g_error_free(error);
    }
    // Kept even if an export failed, which is why the signal senders test playerRegistration_ as
    // well.
    connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
}

// Serves a lost name, a closed connection and a start without a bus. Only a null connection is
// logged, and only once; losing the name to another owner passes silently.
void MprisService::nameLost(GDBusConnection* connection) {
    ownsName_ = false;
    if (!connection && !warnedNoBus_) {
        warnedNoBus_ = true;
        logWarning("kestrum-mpris", "No session bus: media controls are not available");
    }
}

void MprisService::setNowPlayingInfo(const NowPlayingInfo& info) {
    // Stored before announcing, since announceChanges reads the members back through
    // playerProperty. New information can change the seek and skip flags along with the metadata.
    info_ = info;
    announceChanges();
}

void MprisService::setPlaybackState(PlaybackState state) {
    state_ = state;
    announceChanges();
}

// The source is asked whenever Position is read or a jump is announced, and its value is passed on
// unconverted, so it must count in microseconds. Setting it announces nothing.
void MprisService::setPositionSource(std::function<std::optional<std::int64_t>()> source) {
    positionSource_ = std::move(source);
}

// Also the way a client's volume request is confirmed. Publishing the same volume again sends no
// signal.
void MprisService::setVolume(double volume) {
    volume_ = volume;
    announceChanges();
}

void MprisService::setVolumeHandler(std::function<void(double)> handler) {
    volumeHandler_ = std::move(handler);
}

// The handler runs through a copy, so one that replaces itself through setVolumeHandler stays
// alive until it returns.
void MprisService::volumeRequested(double volume) {
    // The player answers through setVolume, which announces the change.
    if (auto handler = volumeHandler_) handler(volume);
}

// To be called once the position source already gives the new place, as the signal carries the
// position read at this moment. The null destination broadcasts it.
void MprisService::positionDidJump() {
    if (!connection_ || !playerRegistration_) return;
    g_dbus_connection_emit_signal(connection_, nullptr, kMprisObjectPath, kMprisPlayerInterface,
                                  "Seeked", g_variant_new("(x)", positionMicroseconds()), nullptr);
}

// A missing source, an unknown position and a negative one all read as 0.
std::int64_t MprisService::positionMicroseconds() const {
    if (!positionSource_) return 0;
    auto position = positionSource_();
    return position && *position > 0 ? *position : 0;
}

// Takes a fresh snapshot of the announced properties and sends one signal holding only those that
// differ from the last one. Going from playing to paused with the same information sends
// PlaybackStatus alone.
void MprisService::announceChanges() {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    bool anyChanged = false;
    for (const char* name : kAnnouncedProperties) {
        // Sinking the floating reference makes the value ours. The builder then adds a reference
        // of its own and does not consume this one.
        VariantRef now(g_variant_ref_sink(playerProperty(name)));
        auto& before = announced_[name];
        if (g_variant_equal(before.get(), now.get())) continue;
        // Must come before the move below, which empties now.
        g_variant_builder_add(&changed, "{sv}", name, now.get());
        before = std::move(now);
        anyChanged = true;
    }
    // The snapshot has moved on even when nothing can be sent, so changes made without a bus are
    // not announced later. The builder is cleared by hand because no variant takes over its
    // contents on this path.
    if (!anyChanged || !connection_ || !playerRegistration_) {
        g_variant_builder_clear(&changed);
        return;
    }
    // g_variant_new ends the builder and takes its contents. The null stands for an empty list of
    // invalidated properties, as new values are sent along with their names.
    g_dbus_connection_emit_signal(
        connection_, nullptr, kMprisObjectPath, "org.freedesktop.DBus.Properties",
        "PropertiesChanged", g_variant_new("(sa{sv}as)", kMprisPlayerInterface, &changed, nullptr),
        nullptr);
}

void MprisService::raise(GVariant*, GDBusMethodInvocation* invocation) {
    // There is no window to raise.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void MprisService::quit(GVariant*, GDBusMethodInvocation* invocation) {
    // Fetched before the reply, after which the invocation may no longer be used.
    GDBusConnection* connection = g_dbus_method_invocation_get_connection(invocation);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Ending the loop at once could end the process before the reply is written.
    if (options_.quit) {
        // The flush finishes later, possibly after the service is gone, so the quit function
        // travels as a heap copy that quitAfterFlush owns.
        g_dbus_connection_flush(connection, nullptr, quitAfterFlush,
                                new std::function<void()>(options_.quit));
    }
}

template <RemoteCommandKind kind>
void MprisService::command(GVariant*, GDBusMethodInvocation* invocation) {
    deliver({kind}, invocation);
}

void MprisService::seek(GVariant* parameters, GDBusMethodInvocation* invocation) {
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    // A zero offset asks for no movement; the skip commands would move 15 s anyway.
    if (offset == 0) return g_dbus_method_invocation_return_value(invocation, nullptr);
    // The sign picks the command and the size becomes seconds: -5000000 microseconds is a
    // skipBackward of 5.0. Converting to double before fabs matters for the lowest 64-bit value,
    // which has no positive counterpart as an integer.
    auto kind = offset > 0 ? RemoteCommandKind::skipForward : RemoteCommandKind::skipBackward;
    deliver({kind, std::fabs(static_cast<double>(offset)) / 1e6}, invocation);
}

void MprisService::notOffered(GVariant*, GDBusMethodInvocation* invocation) {
    // Answered without effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Hands the event to the command centre and sends exactly one reply on each path, so callers must
// not reply themselves.
void MprisService::deliver(const RemoteCommandEvent& event, GDBusMethodInvocation* invocation) {
    // Borrowed from the invocation, so it may be used only until the reply is sent.
    const char* method = g_dbus_method_invocation_get_method_name(invocation);
    auto center = Service<RemoteCommandCenter>::get();
    if (!center) {
        g_dbus_method_invocation_return_dbus_error(invocation, kMprisCommandFailedError,
                                                   "No player is there to take the command");
        return;
    }
    // Starts as a failure, so a handler that throws leads to the CommandFailed reply below.
    auto status = RemoteCommandHandlerStatus::commandFailed;
    try {
        status = center->dispatch(event);
    } catch (const std::exception& error) {
        // An exception must not unwind through GDBus's C frames.
        logWarning("kestrum-mpris",
                   std::string("Media command ") + method + " failed: " + error.what());
    } catch (...) {
        logWarning("kestrum-mpris", std::string("Media command ") + method + " failed");
    }
    if (status == RemoteCommandHandlerStatus::success) {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, kMprisCommandFailedError,
                                                   refusalMessage(method).c_str());
    }
}

// Returns a floating reference, or null for a name without a branch. A property added to the XML
// needs a branch here too.
GVariant* MprisService::rootProperty(const char* name) const {
    std::string_view property(name);
    if (property == "CanQuit") return g_variant_new_boolean(TRUE);
    if (property == "CanRaise" || property == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (property == "Identity") return g_variant_new_string(validUtf8(options_.identity).c_str());
    if (property == "DesktopEntry") {
        return g_variant_new_string(validUtf8(app_.applicationId).c_str());
    }
    if (property == "SupportedUriSchemes" || property == "SupportedMimeTypes") {
        // With a length of 0 the null array is not read, and the result is an empty list of
        // strings.
        return g_variant_new_strv(nullptr, 0);
    }
    return nullptr;
}

// Serves both client reads and announceChanges, so the two cannot disagree. Every name in
// kAnnouncedProperties must have a branch, because the announcing code sinks the result without a
// null check.
GVariant* MprisService::playerProperty(const char* name) const {
    std::string_view property(name);
    // False until information has been published. Next and Previous hang on the same flag as
    // seeking.
    const bool canSeek = info_ && info_->canSeek;
    if (property == "PlaybackStatus") return g_variant_new_string(mprisPlaybackStatus(state_));
    if (property == "Metadata") return mprisMetadata(info_, trackPathPrefix_);
    if (property == "Position") return g_variant_new_int64(positionMicroseconds());
    if (property == "Volume") return g_variant_new_double(volume_);
    if (property == "Rate" || property == "MinimumRate" || property == "MaximumRate") {
        return g_variant_new_double(1.0);
    }
    if (property == "CanGoNext" || property == "CanGoPrevious" || property == "CanSeek") {
        return g_variant_new_boolean(canSeek);
    }
    // Constant, whatever the state: a Play that cannot be carried out is refused by the reply in
    // deliver, not by a cleared flag.
    if (property == "CanPlay" || property == "CanPause" || property == "CanControl") {
        return g_variant_new_boolean(TRUE);
    }
    return nullptr;
}

}  // namespace kestrum::linux
