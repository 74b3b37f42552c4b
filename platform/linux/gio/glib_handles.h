// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <utility>

namespace kestrum::linux {

// A main-loop source that is removed when the handle goes (or is reset), so a callback
// never runs for an object that is gone. The handle keeps a reference to the source,
// not its id: removing one that has already run (and removed itself) is harmless, and
// sources attached to a context other than the default one are removed alike.
class [[nodiscard]] SourceHandle {
  public:
    SourceHandle() = default;
    // Attaches a new source to the context (the default one when null), taking over the
    // caller's reference.
    static SourceHandle attach(GSource* source, GMainContext* context = nullptr);
    // An idle or timeout source on the default context, as g_idle_add_full and
    // g_timeout_add_full make it.
    static SourceHandle idle(int priority, GSourceFunc function, gpointer data,
                             GDestroyNotify destroy = nullptr);
    static SourceHandle timeout(guint milliseconds, int priority, GSourceFunc function,
                                gpointer data, GDestroyNotify destroy = nullptr);
    // A Unix signal watch on the default context, as g_unix_signal_add makes it.
    static SourceHandle unixSignal(int signal, GSourceFunc function, gpointer data);

    ~SourceHandle() { reset(); }
    SourceHandle(SourceHandle&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
    SourceHandle& operator=(SourceHandle&& other) noexcept;
    SourceHandle(const SourceHandle&) = delete;
    SourceHandle& operator=(const SourceHandle&) = delete;

    // Removes the source now; it will not be dispatched again.
    void reset();
    // Whether a source is held that is still attached: false once it has removed itself.
    bool active() const;
    explicit operator bool() const { return source_ != nullptr; }

  private:
    GSource* source_ = nullptr;
};

// Something GDBus keeps on a connection under an id, undone with the connection and the
// id. The connection is referenced for as long as the handle holds the id.
template <void (*Release)(GDBusConnection*, guint)>
class [[nodiscard]] ConnectionIdHandle {
  public:
    ConnectionIdHandle() = default;
    // Holds the id GDBus returned; 0 (the call failed) holds nothing.
    ConnectionIdHandle(GDBusConnection* connection, guint id)
        : connection_(id ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
          id_(connection_ ? id : 0) {}
    ~ConnectionIdHandle() { reset(); }
    ConnectionIdHandle(ConnectionIdHandle&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)),
          id_(std::exchange(other.id_, 0)) {}
    ConnectionIdHandle& operator=(ConnectionIdHandle&& other) noexcept {
        if (this != &other) {
            reset();
            connection_ = std::exchange(other.connection_, nullptr);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ConnectionIdHandle(const ConnectionIdHandle&) = delete;
    ConnectionIdHandle& operator=(const ConnectionIdHandle&) = delete;

    void reset() {
        if (!connection_) return;
        Release(std::exchange(connection_, nullptr), std::exchange(id_, 0));
    }
    guint id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

  private:
    GDBusConnection* connection_ = nullptr;
    guint id_ = 0;
};

// Something GDBus keeps under a process-wide id (owned names, name watches).
template <void (*Release)(guint)>
class [[nodiscard]] BusIdHandle {
  public:
    BusIdHandle() = default;
    explicit BusIdHandle(guint id) : id_(id) {}
    ~BusIdHandle() { reset(); }
    BusIdHandle(BusIdHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    BusIdHandle& operator=(BusIdHandle&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    BusIdHandle(const BusIdHandle&) = delete;
    BusIdHandle& operator=(const BusIdHandle&) = delete;

    void reset() {
        if (id_) Release(std::exchange(id_, 0));
    }
    guint id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

  private:
    guint id_ = 0;
};

namespace handle_release {
// Each releases and drops the connection reference the handle held.
void unregisterObject(GDBusConnection* connection, guint id);
void unsubscribeSignal(GDBusConnection* connection, guint id);
}  // namespace handle_release

// An object interface exported with g_dbus_connection_register_object.
using ObjectRegistration = ConnectionIdHandle<&handle_release::unregisterObject>;
// A subscription made with g_dbus_connection_signal_subscribe.
using SignalSubscription = ConnectionIdHandle<&handle_release::unsubscribeSignal>;
// A name asked for with g_bus_own_name[_on_connection].
using OwnedName = BusIdHandle<&g_bus_unown_name>;
// A watch made with g_bus_watch_name[_on_connection].
using NameWatch = BusIdHandle<&g_bus_unwatch_name>;

}  // namespace kestrum::linux
