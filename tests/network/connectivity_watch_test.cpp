// SPDX-License-Identifier: GPL-3.0-or-later
// The system waking from sleep, as logind tells it on the system bus: a private bus
// stands in for it, with a stand-in logind that owns logind's name and another client
// that sends the same signal without owning it.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>

#include "platform/linux/network/connectivity_watch.h"
#include "tests/support/desktop_env.h"
#include "tests/support/scoped_environment.h"

namespace kestrum::linux {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

// Runs a ConnectivityWatch against a private bus and counts how often its restored handler fires.
// The fixture opens three connections to that one bus: one takes logind's name, one sends the same
// signal without it, and one is handed to the watch. Signals go out as broadcasts, so only
// ownership of the name separates the two senders, and the test must spin the main context before
// it looks at the count.
GDBusConnection* connect(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    EXPECT_NE(connection, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    return connection;
}

// The null destination makes this a broadcast. The flush blocks until the message has been written
// out, so a wait that follows is not spent on a signal still queued here.
void emitPrepareForSleep(GDBusConnection* from, bool sleeping) {
    g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                  g_variant_new("(b)", sleeping), nullptr);
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
}

class ConnectivityWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_main_context_acquire(nullptr);
        logind = connect(bus.address());
        stranger = connect(bus.address());
        systemBus = connect(bus.address());
        // The call is synchronous, so the name is already owned when a test body builds its watch.
        // The bus is new for each test, so nobody else competes for the name.
        GVariant* reply = g_dbus_connection_call_sync(
            logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }

    void TearDown() override {
        // This also runs after a failed SetUp, when some pointers may still be null. The bus is a
        // member and outlives this method, so the connections are dropped while it still exists.
        for (GDBusConnection* connection : {logind, stranger, systemBus}) {
            if (connection) g_object_unref(connection);
        }
        g_main_context_release(nullptr);
    }

    testing::PrivateSessionBus bus;
    GDBusConnection* logind = nullptr;
    GDBusConnection* stranger = nullptr;
    GDBusConnection* systemBus = nullptr;
};

TEST_F(ConnectivityWatchTest, WakingFromSleepCountsOnlyWhenLogindSaysIt) {
    ConnectivityWatch watch(systemBus);
    int restored = 0;
    watch.addRestoredHandler([&] { ++restored; });
    spinFor(200ms);  // the watch has learnt who owns logind's name

    struct Case {
        const char* name;
        GDBusConnection* from;
        bool sleeping;
        // A running total, not the count for this step: the second wake-up expects 2.
        int restoredAfter;
    };
    const Case cases[] = {
        {"going to sleep", logind, true, 0},
        {"a stranger claiming a wake-up", stranger, false, 0},
        {"waking up", logind, false, 1},
        {"waking up again", logind, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emitPrepareForSleep(c.from, c.sleeping);
        // An expected increase can be polled for and ends early. An expected silence has no event
        // to wait for, so it spins a fixed time and then checks that the count stayed put.
        if (c.restoredAfter > restored) {
            EXPECT_TRUE(spinUntil([&] { return restored == c.restoredAfter; }, 5s));
        } else {
            spinFor(300ms);
            EXPECT_EQ(restored, c.restoredAfter);
        }
    }
}

TEST_F(ConnectivityWatchTest, NoSystemBusIsNoError) {
    // Declared before the watch, so the address is in place while the watch is constructed and
    // until it is gone.
    testing::ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    ConnectivityWatch watch;
    int restored = 0;
    watch.addRestoredHandler([&] { ++restored; });
    watch.restored();
    EXPECT_EQ(restored, 1);
}

}  // namespace
}  // namespace kestrum::linux
