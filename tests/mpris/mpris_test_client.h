// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrum::testing {

using Variant = std::shared_ptr<GVariant>;
// Takes a reference (sinking a floating one).
Variant adoptVariant(GVariant* value);

// A desktop media client played by the test: its own connection to the session bus,
// asynchronous calls while the default main context spins (the service under test
// answers on that same context), and a log of the player's signals.
class MprisTestClient {
  public:
    struct Reply {
        Variant value;
        std::string errorName;
        std::string errorMessage;
        bool ok() const { return errorName.empty() && value != nullptr; }
    };

    explicit MprisTestClient(std::string busName);
    ~MprisTestClient();
    MprisTestClient(const MprisTestClient&) = delete;
    MprisTestClient& operator=(const MprisTestClient&) = delete;

    // Waits until someone owns the player's bus name.
    bool waitForPlayer();
    Reply call(const char* interface, const char* method, GVariant* parameters = nullptr);
    Reply callPlayer(const char* method, GVariant* parameters = nullptr) {
        return call("org.mpris.MediaPlayer2.Player", method, parameters);
    }
    // The property's value (unwrapped), or null on error.
    Variant property(const char* interface, const char* name);
    Variant playerProperty(const char* name) {
        return property("org.mpris.MediaPlayer2.Player", name);
    }
    Reply setPlayerProperty(const char* name, GVariant* value);

    // One round trip to the player: the signals it sent before have arrived after it.
    void sync();

    // The changed-property maps of every PropertiesChanged of the player interface.
    const std::vector<std::map<std::string, Variant>>& changes() const { return changes_; }
    const std::vector<std::int64_t>& seeked() const { return seeked_; }
    void clearSignals() {
        changes_.clear();
        seeked_.clear();
    }

  private:
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                         const gchar* signal, GVariant* parameters, gpointer data);

    std::string busName_;
    GDBusConnection* connection_ = nullptr;
    guint propertiesSubscription_ = 0;
    guint seekedSubscription_ = 0;
    std::vector<std::map<std::string, Variant>> changes_;
    std::vector<std::int64_t> seeked_;
};

// Small readers for the values the tests look at.
std::string variantString(const Variant& value);
bool variantBool(const Variant& value);
std::int64_t variantInt64(const Variant& value);
// The entry of an a{sv}, unwrapped; null when absent.
Variant dictEntry(const Variant& dictionary, const char* key);
std::vector<std::string> variantStrings(const Variant& value);
// A private connection to the bus of DBUS_SESSION_BUS_ADDRESS (not GIO's shared
// session connection, which ends the process when its bus goes away).
GDBusConnection* connectToSessionBus();

}  // namespace kestrum::testing
