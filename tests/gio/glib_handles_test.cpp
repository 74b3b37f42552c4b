// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/gio/glib_handles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"

namespace kestrum::linux {
namespace {

// Shows that GLib sources, bus objects, bus names and signal subscriptions end with the handle
// that holds them, and that a moved-from handle no longer touches them. Callbacks raise plain
// counters, and a main context is run until a marker proves that everything expected earlier has
// had its turn. That marker is a low-priority idle source for the source tests and a second signal
// for the subscription test, so "never ran" is checked without waiting for a fixed time.
gboolean count(gpointer data) {
    ++*static_cast<int*>(data);
    return G_SOURCE_REMOVE;
}

// Runs the context until everything ready before a sentinel at the lowest priority has run.
void runReadySources(GMainContext* context) {
    bool done = false;
    GSource* sentinel = g_idle_source_new();
    // GLib dispatches a ready source only when none of higher priority is ready, so the
    // default-priority sources under test go before the sentinel.
    g_source_set_priority(sentinel, G_PRIORITY_LOW);
    g_source_set_callback(
        sentinel,
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            // The conversion makes the lambda return gboolean, as a GSourceFunc must.
            return gboolean(G_SOURCE_REMOVE);
        },
        &done, nullptr);
    g_source_attach(sentinel, context);
    // The context holds its own reference once the source is attached, so this one can go.
    g_source_unref(sentinel);
    while (!done) g_main_context_iteration(context, TRUE);
}

TEST(SourceHandleTest, ASourceRemovedByItsHandleNeverRuns) {
    GMainContext* own = g_main_context_new();
    struct Case {
        const char* what;
        std::function<SourceHandle(int*)> make;
        GMainContext* context;
    };
    // A timeout of 0 is due at once, so it runs ahead of the sentinel just as the idle source
    // does.
    const Case cases[] = {
        {"idle", [](int* runs) { return SourceHandle::idle(G_PRIORITY_DEFAULT, count, runs); },
         nullptr},
        {"timeout",
         [](int* runs) { return SourceHandle::timeout(0, G_PRIORITY_DEFAULT, count, runs); },
         nullptr},
        {"timeout on another context",
         [own](int* runs) {
             GSource* source = g_timeout_source_new(0);
             g_source_set_callback(source, count, runs, nullptr);
             return SourceHandle::attach(source, own);
         },
         own},
    };
    for (const auto& c : cases) {
        int keptRuns = 0, droppedRuns = 0;
        // The kept source is the control: its single run proves that the context was run, without
        // which a count of 0 for the dropped one would mean nothing.
        SourceHandle kept = c.make(&keptRuns);
        { SourceHandle dropped = c.make(&droppedRuns); }
        runReadySources(c.context);
        EXPECT_EQ(keptRuns, 1) << c.what;
        EXPECT_EQ(droppedRuns, 0) << c.what;
    }
    // The handles for this context went out of scope at the end of their loop pass, so none
    // outlives it.
    g_main_context_unref(own);
}

TEST(SourceHandleTest, AMovedFromHandleDoesNothing) {
    int firstRuns = 0, secondRuns = 0;
    SourceHandle first = SourceHandle::idle(G_PRIORITY_DEFAULT, count, &firstRuns);
    SourceHandle second = SourceHandle::idle(G_PRIORITY_DEFAULT, count, &secondRuns);
    SourceHandle moved(std::move(first));
    // The source now belongs to the other handle, so this reset must not remove it.
    first.reset();
    // Taking another's source removes the one held before.
    moved = std::move(second);
    second.reset();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    runReadySources(nullptr);
    // The first source was removed when its handle took over the second one, before the context
    // ever ran.
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
}

TEST(SourceHandleTest, ASourceThatRemovedItselfIsLetGoQuietly) {
    // Removing a source id that no longer exists makes GLib log a critical message. Making those
    // fatal turns a careless reset into an abort the test cannot miss.
    GLogLevelFlags fatal =
        g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    int runs = 0;
    SourceHandle handle = SourceHandle::idle(G_PRIORITY_DEFAULT, count, &runs);
    runReadySources(nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(handle.active());
    handle.reset();
    // The mask is global to the process, so the earlier value is put back for the tests that
    // follow.
    g_log_set_always_fatal(fatal);
}

// Two processes on a private bus: the service holds the handles, the client looks.
class BusHandleTest : public ::testing::Test {
  protected:
    static constexpr const char* path = "/cz/pelio/HandleTest";
    static constexpr const char* interface = "cz.pelio.HandleTest";

    void SetUp() override {
        // Two connections are used so that calls and signals between them really cross the bus.
        service_ = testing::openBusConnection(bus_.address());
        client_ = testing::openBusConnection(bus_.address());
    }
    // Both connections are released here, before the fixture's members, and with them the private
    // bus, are destroyed.
    void TearDown() override {
        g_object_unref(client_);
        g_object_unref(service_);
    }

    ObjectRegistration registerPing() {
        // Parsed on the first call and kept for the rest of the process, so registering again uses
        // the same description.
        static GDBusInterfaceInfo* info = [] {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
                "<node><interface name='cz.pelio.HandleTest'><method name='Ping'/>"
                "</interface></node>",
                nullptr);
            // The lookup returns a pointer owned by the node, so a reference is taken before the
            // node is released.
            GDBusInterfaceInfo* found =
                g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(node, interface));
            g_dbus_node_info_unref(node);
            return found;
        }();
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
               GDBusMethodInvocation* invocation,
               gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
            nullptr,
            nullptr,
            {}};
        // Registering returns 0 on failure, for instance when the path already has this interface.
        // The handle then tests false, which is how the unregister test learns whether the path is
        // free.
        return ObjectRegistration(
            service_, g_dbus_connection_register_object(service_, path, info, &vtable, nullptr,
                                                        nullptr, nullptr));
    }

    bool pingAnswered() {
        GVariant* reply = testing::callAndWait(client_, g_dbus_connection_get_unique_name(service_),
                                               path, interface, "Ping", nullptr);
        if (reply) g_variant_unref(reply);
        // Only the pointer is compared after the release; the reply itself is not read again.
        return reply != nullptr;
    }

    testing::PrivateSessionBus bus_;
    GDBusConnection* service_ = nullptr;
    GDBusConnection* client_ = nullptr;
};

TEST_F(BusHandleTest, AnObjectIsUnregisteredWhenItsHandleGoes) {
    ObjectRegistration registration = registerPing();
    ASSERT_TRUE(registration);
    EXPECT_TRUE(pingAnswered());
    ObjectRegistration moved = std::move(registration);
    // Resetting the emptied handle must leave the object registered, so the next ping is still
    // answered.
    registration.reset();
    EXPECT_TRUE(pingAnswered());
    moved.reset();
    EXPECT_FALSE(pingAnswered());
    // The path is free again.
    EXPECT_TRUE(registerPing());
}

TEST_F(BusHandleTest, ANameIsReleasedWhenItsHandleGoes) {
    const char* name = "cz.pelio.HandleTest";
    OwnedName owned(g_bus_own_name_on_connection(service_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
                                                 nullptr, nullptr, nullptr, nullptr));
    // Owning and releasing a name finish in the background, so both are polled, and from the other
    // connection, which sees what the bus itself says.
    EXPECT_TRUE(testing::spinUntil([&] { return testing::busNameHasOwner(client_, name); }));
    owned.reset();
    EXPECT_TRUE(testing::spinUntil([&] { return !testing::busNameHasOwner(client_, name); }));
}

TEST_F(BusHandleTest, ASubscriptionEndsWhenItsHandleGoes) {
    auto subscribe = [&](const char* member, int* received) {
        // The service listens and the client emits, so each signal has to pass through the bus and
        // its match rules.
        return SignalSubscription(
            service_,
            g_dbus_connection_signal_subscribe(
                service_, nullptr, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                   gpointer data) { ++*static_cast<int*>(data); },
                received, nullptr));
    };
    auto emit = [&](const char* member) {
        g_dbus_connection_emit_signal(client_, nullptr, path, interface, member, nullptr, nullptr);
    };
    // Declared before the handles, so the counters outlive the subscriptions that write to them.
    int ticks = 0, tocks = 0;
    SignalSubscription tick = subscribe("Tick", &ticks);
    SignalSubscription tock = subscribe("Tock", &tocks);
    // The subscriptions' match rules reach the bus before any signal: a round trip.
    ASSERT_TRUE(testing::busNameHasOwner(service_, g_dbus_connection_get_unique_name(client_)));
    emit("Tick");
    emit("Tock");
    // Tick was sent before Tock, so once Tock has been counted the Tick must have been too, and
    // the check below needs no wait of its own.
    ASSERT_TRUE(testing::spinUntil([&] { return tocks == 1; }));
    EXPECT_EQ(ticks, 1);

    // Only Tick is dropped; Tock stays subscribed to mark when the second pair has arrived.
    tick.reset();
    emit("Tick");
    emit("Tock");
    // Signals arrive in the order they were sent; the second Tock comes after any Tick.
    ASSERT_TRUE(testing::spinUntil([&] { return tocks == 2; }));
    EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace kestrum::linux
