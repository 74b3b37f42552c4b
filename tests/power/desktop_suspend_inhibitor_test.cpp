// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/power/desktop_suspend_inhibitor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/support/global_shortcuts_backend_double.h"
#include "tests/support/inhibit_backend_double.h"
#include "tests/support/logind_double.h"
#include "tests/support/scoped_environment.h"

namespace kestrum::testing {
namespace {

using linux::DesktopSuspendInhibitor;

// The power domain's messages, as the log receives them.
std::vector<std::string>& powerMessages() {
    static std::vector<std::string> messages;
    return messages;
}

GLogWriterOutput recordPower(GLogLevelFlags level, const GLogField* fields, gsize count,
                             gpointer data) {
    std::string domain, message;
    for (gsize k = 0; k < count; ++k) {
        std::string key = fields[k].key;
        if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[k].value);
        if (key == "MESSAGE") message = static_cast<const char*>(fields[k].value);
    }
    if (domain == "kestrum-power") powerMessages().push_back(message);
    return g_log_writer_default(level, fields, count, data);
}

class SuspendInhibitorTest : public ::testing::Test {
  protected:
    // The writer can be set once in a process.
    static void SetUpTestSuite() {
        static const bool set = (g_log_set_writer_func(recordPower, nullptr, nullptr), true);
        (void)set;
    }

    void SetUp() override {
        connection_ = openBusConnection(bus_.address());
        ASSERT_NE(connection_, nullptr);
        powerMessages().clear();
    }
    void TearDown() override {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    PrivateSessionBus bus_;
    GDBusConnection* connection_ = nullptr;
};

// With neither a portal nor a system bus the player goes on, and says so once.
TEST_F(SuspendInhibitorTest, WithNoWayToTheDesktopItSaysSoOnce) {
    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus");
    DesktopSuspendInhibitor inhibitor("Test Radio", connection_);
    inhibitor.keepAwake(true, "Listening");
    ASSERT_TRUE(spinUntil([] { return !powerMessages().empty(); }));
    inhibitor.keepAwake(false, "");
    inhibitor.keepAwake(true, "Listening");
    spinFor(std::chrono::milliseconds(300));
    ASSERT_EQ(powerMessages().size(), 1u);
    EXPECT_NE(powerMessages()[0].find("no desktop portal with Inhibit"), std::string::npos)
        << powerMessages()[0];
}

// A portal whose desktop cannot inhibit leaves it to logind, which holds and lets go.
TEST_F(SuspendInhibitorTest, APortalThatRefusesLeavesItToLogind) {
    InhibitBackendDouble backend(bus_.address());
    backend.refuse = true;
    ASSERT_TRUE(backend.start());
    PortalFrontend portal(std::vector<PortalFrontend::Backend>{
        {InhibitBackendDouble::busName, InhibitBackendDouble::interface}});
    ASSERT_TRUE(portal.start(connection_));
    PrivateSystemBus system;
    LogindDouble logind(system.address());
    ASSERT_TRUE(logind.start());
    ScopedEnvironment systemBus("DBUS_SYSTEM_BUS_ADDRESS", system.address());

    DesktopSuspendInhibitor inhibitor("Test Radio", connection_);
    inhibitor.keepAwake(true, "Listening");
    ASSERT_TRUE(spinUntil([&] { return logind.held() == 1; }));
    EXPECT_EQ(logind.locks()[0].what, "idle");
    inhibitor.keepAwake(false, "");
    EXPECT_TRUE(spinUntil([&] { return logind.held() == 0; }));
    inhibitor.keepAwake(true, "Listening");
    EXPECT_TRUE(spinUntil([&] { return logind.held() == 1; })) << "logind again, not the portal";
    EXPECT_TRUE(powerMessages().empty());
}

// A change asked for while the portal's answer is on its way: the inhibition it answers
// with is closed at once when it is no longer wanted, and kept when it is again.
struct Race {
    const char* name;
    // '+' wanted, '-' not wanted, 'x' the inhibitor gone; all in one turn of the loop.
    std::string changes;
    bool heldAfter;
};

class PortalRace : public SuspendInhibitorTest, public ::testing::WithParamInterface<Race> {};

TEST_P(PortalRace, TheAnswerFollowsTheLatestWish) {
    InhibitBackendDouble backend(bus_.address());
    ASSERT_TRUE(backend.start());
    PortalFrontend portal(std::vector<PortalFrontend::Backend>{
        {InhibitBackendDouble::busName, InhibitBackendDouble::interface}});
    ASSERT_TRUE(portal.start(connection_));
    auto inhibitor = std::make_unique<DesktopSuspendInhibitor>("Test Radio", connection_);
    // Once the portal is known, a take is one call.
    inhibitor->keepAwake(true, "Listening");
    ASSERT_TRUE(spinUntil([&] { return backend.active() == 1; }));
    inhibitor->keepAwake(false, "");
    ASSERT_TRUE(spinUntil([&] { return backend.active() == 0; }));

    for (char change : std::string(GetParam().changes)) {
        if (change == 'x')
            inhibitor.reset();
        else
            inhibitor->keepAwake(change == '+', "Listening");
    }
    const int held = GetParam().heldAfter ? 1 : 0;
    EXPECT_TRUE(
        spinUntil([&] { return backend.inhibitions().size() == 2 && backend.active() == held; }));
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(backend.inhibitions().size(), 2u) << "one call for the whole turn";
    EXPECT_EQ(backend.active(), held);
    EXPECT_TRUE(powerMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(WhileAsking, PortalRace,
                         ::testing::Values(Race{"LetGo", "+-", false},
                                           Race{"LetGoAndWantedAgain", "+-+", true},
                                           Race{"InhibitorGone", "+x", false}),
                         [](const ::testing::TestParamInfo<Race>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kestrum::testing
