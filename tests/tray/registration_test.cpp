// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <string>
#include <string_view>

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/tray/tray_fixture.h"

namespace kestrum::testing {
namespace {

using RegistrationTest = TrayTest;

// Whether an item of this process owns its bus name: from then on it watches for a
// watcher, and would have registered with any there was.
bool anItemOwnsItsName(GDBusConnection* bus) {
    const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    bool found = false;
    const char* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name)) {
        if (std::string_view(name).starts_with(prefix)) found = true;
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

TEST_F(RegistrationTest, ItemRegistersUnderItsOwnBusNameWithItsIdentity) {
    auto item = makeRegisteredItem();
    const auto& registration = watcher_->registrations().back();
    std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(registration.service.rfind(prefix, 0), 0u) << registration.service;
    EXPECT_TRUE(busNameHasOwner(panel_, registration.service));

    EXPECT_EQ(itemStringProperty("Category"), "ApplicationStatus");
    EXPECT_EQ(itemStringProperty("Id"), applicationId);
    EXPECT_EQ(itemStringProperty("Status"), "Active");
    EXPECT_EQ(itemStringProperty("IconName"), "");
    EXPECT_EQ(itemStringProperty("Title"), displayName);  // no title yet: the app's name
    EXPECT_EQ(itemStringProperty("XAyatanaLabel"), "");
    GVariant* isMenu = itemProperty("ItemIsMenu");
    ASSERT_TRUE(isMenu);
    EXPECT_TRUE(g_variant_get_boolean(isMenu));
    g_variant_unref(isMenu);
    EXPECT_EQ(menuPath().front(), '/');
}

TEST_F(RegistrationTest, ItemRegistersAgainWhenTheWatcherComesBack) {
    ASSERT_TRUE(watcher_->stop());
    auto item = statusBar_->statusItemWithLength(StatusBar::variableLength);
    ASSERT_TRUE(spinUntil([&] { return anItemOwnsItsName(panel_); }));
    EXPECT_TRUE(watcher_->registrations().empty());  // nobody to register with yet

    ASSERT_TRUE(watcher_->start());  // the panel starts after the application
    ASSERT_TRUE(spinUntil([&] { return watcher_->registrations().size() == 1; }));
    std::string service = watcher_->registrations()[0].service;

    for (std::size_t restart = 2; restart <= 3; ++restart) {
        ASSERT_TRUE(watcher_->stop());
        ASSERT_TRUE(watcher_->start());
        ASSERT_TRUE(spinUntil([&] { return watcher_->registrations().size() == restart; }));
        EXPECT_EQ(watcher_->registrations().back().service, service);
    }
}

TEST_F(RegistrationTest, ActivationRequestsAreAnsweredCleanly) {
    auto item = makeRegisteredItem();
    struct Call {
        const char* method;
        GVariant* parameters;
    };
    for (auto [method, parameters] : {Call{"Activate", g_variant_new("(ii)", 10, 20)},
                                      Call{"SecondaryActivate", g_variant_new("(ii)", 10, 20)},
                                      Call{"ContextMenu", g_variant_new("(ii)", 10, 20)},
                                      Call{"Scroll", g_variant_new("(is)", 3, "vertical")}}) {
        std::string error;
        GVariant* reply = callAndWait(panel_, itemBusName(), "/StatusNotifierItem",
                                      "org.kde.StatusNotifierItem", method, parameters, &error);
        ASSERT_TRUE(reply) << method << ": " << error;
        g_variant_unref(reply);
    }
}

TEST_F(RegistrationTest, ReleasedItemLeavesTheBusAndTwoItemsCoexist) {
    auto first = makeRegisteredItem();
    std::string firstName = itemBusName();
    auto second = makeRegisteredItem();
    const auto& registrations = watcher_->registrations();
    ASSERT_EQ(registrations.size(), 2u);
    // The second cannot use the usual object path, so it registers by its own path.
    EXPECT_EQ(registrations[1].service.front(), '/');
    EXPECT_EQ(registrations[1].sender, registrations[0].sender);
    GVariant* secondId =
        getPropertyAndWait(panel_, registrations[1].sender, registrations[1].service,
                           "org.kde.StatusNotifierItem", "Id");
    ASSERT_TRUE(secondId);
    g_variant_unref(secondId);

    first.reset();
    EXPECT_TRUE(spinUntil([&] { return !busNameHasOwner(panel_, firstName); }));
}

}  // namespace
}  // namespace kestrum::testing
