// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/tray/tray_fixture.h"

namespace kestrum::testing {
namespace {

using RegistrationTest = TrayTest;

// How many items of this process own their bus name (from then on an item watches for
// a watcher, and would have registered with any there was).
int itemsOwningTheirName(GDBusConnection* bus) {
    const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return 0;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    int found = 0;
    const char* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name)) {
        if (std::string_view(name).starts_with(prefix)) ++found;
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

// Registered by its object path, as every watcher takes it (GNOME's extension drops most
// items registered by a bus name), while it owns its bus name for hosts that look.
TEST_F(RegistrationTest, ItemRegistersByItsPathOwnsItsBusNameAndHasItsIdentity) {
    auto item = makeRegisteredItem();
    const auto& registration = watcher_->registrations().back();
    EXPECT_EQ(registration.service, "/StatusNotifierItem");
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    EXPECT_EQ(registration.sender, g_dbus_connection_get_unique_name(session));
    g_object_unref(session);
    EXPECT_EQ(itemsOwningTheirName(panel_), 1);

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
    ASSERT_TRUE(spinUntil([&] { return itemsOwningTheirName(panel_) == 1; }));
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

// Hosts that send Activate on a left click open the menu only when the item refuses the
// call; the other requests are answered as done.
TEST_F(RegistrationTest, ActivationIsRefusedByTheMenuOnlyItemOthersAreAnswered) {
    auto item = makeRegisteredItem();
    struct Call {
        const char* method;
        GVariant* parameters;
        bool refused;
    };
    for (auto [method, parameters, refused] :
         {Call{"Activate", g_variant_new("(ii)", 10, 20), true},
          Call{"SecondaryActivate", g_variant_new("(ii)", 10, 20), false},
          Call{"ContextMenu", g_variant_new("(ii)", 10, 20), false},
          Call{"Scroll", g_variant_new("(is)", 3, "vertical"), false}}) {
        std::string error;
        GVariant* reply = callAndWait(panel_, itemBusName(), "/StatusNotifierItem",
                                      "org.kde.StatusNotifierItem", method, parameters, &error);
        if (refused) {
            EXPECT_FALSE(reply) << method;
            EXPECT_NE(error.find("NotSupported"), std::string::npos) << method << ": " << error;
        } else {
            EXPECT_TRUE(reply) << method << ": " << error;
        }
        if (reply) g_variant_unref(reply);
    }
}

// Each host's wheel notch as it sends it, and the turn the status item is told (positive
// away from the user, up).
TEST_F(RegistrationTest, WheelUpIsUpWhicheverConventionTheHostFollows) {
    auto item = makeRegisteredItem();
    std::vector<std::pair<int, bool>> received;
    item->onScroll = [&](int delta, bool vertical) { received.emplace_back(delta, vertical); };
    struct Case {
        const char* host;
        int sent;
        const char* orientation;
        int away;
    };
    const Case cases[] = {
        {"Plasma, up", 120, "Vertical", 120},
        {"Plasma, down", -120, "Vertical", -120},
        {"Qt, two notches up", 240, "vertical", 240},
        {"waybar, down", 2, "vertical", -2},
        {"waybar, up", -2, "vertical", 2},
        {"GNOME, down", 1, "vertical", -1},
        {"GNOME, up", -1, "vertical", 1},
        {"sideways", 1, "horizontal", -1},
    };
    for (const auto& c : cases) {
        received.clear();
        std::string error;
        GVariant* reply =
            callAndWait(panel_, itemBusName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                        "Scroll", g_variant_new("(is)", c.sent, c.orientation), &error);
        ASSERT_TRUE(reply) << error;
        g_variant_unref(reply);
        ASSERT_TRUE(spinUntil([&] { return !received.empty(); })) << c.host;
        EXPECT_EQ(received[0].first, c.away) << c.host;
        EXPECT_EQ(received[0].second, std::string(c.orientation) != "horizontal") << c.host;
    }
}

TEST_F(RegistrationTest, ReleasedItemLeavesTheBusAndTwoItemsCoexist) {
    auto first = makeRegisteredItem();
    auto second = makeRegisteredItem();
    const auto& registrations = watcher_->registrations();
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(itemsOwningTheirName(panel_), 2);
    // The second cannot use the usual object path, so it has one of its own.
    EXPECT_NE(registrations[1].service, registrations[0].service);
    EXPECT_EQ(registrations[1].service.front(), '/');
    EXPECT_EQ(registrations[1].sender, registrations[0].sender);
    GVariant* secondId =
        getPropertyAndWait(panel_, registrations[1].sender, registrations[1].service,
                           "org.kde.StatusNotifierItem", "Id");
    ASSERT_TRUE(secondId);
    g_variant_unref(secondId);

    first.reset();
    EXPECT_TRUE(spinUntil([&] { return itemsOwningTheirName(panel_) == 1; }));
    GVariant* firstId =
        getPropertyAndWait(panel_, registrations[0].sender, registrations[0].service,
                           "org.kde.StatusNotifierItem", "Id");
    EXPECT_FALSE(firstId) << "its object is gone too";
    if (firstId) g_variant_unref(firstId);
}

}  // namespace
}  // namespace kestrum::testing
