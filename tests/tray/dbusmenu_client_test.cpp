// SPDX-License-Identifier: GPL-3.0-or-later
// A host that caches the menu: the dbusmenu client library panels are built on, reading
// the menu of a real manager over the bus while the user switches channels, binds
// shortcuts and toggles login, clicking through the ids the client has cached.
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

#include <map>
#include <string>
#include <vector>

#include "core/menu/kestrum_manager.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "tests/menu/manager_fixture.h"
#include "tests/support/desktop_env.h"
#include "tests/support/gdbus_test_calls.h"
#include "tests/tray/tray_fixture.h"

namespace kestrum::testing {
namespace {

// An item as a host holds it: id, every property (printed), children.
struct CachedItem {
    int id = 0;
    std::map<std::string, std::string> properties;
    std::vector<CachedItem> children;
    bool operator==(const CachedItem&) const = default;
};

std::string printed(GVariant* value) {
    gchar* text = g_variant_print(value, TRUE);
    std::string out = text;
    g_free(text);
    return out;
}

CachedItem fromClient(DbusmenuMenuitem* item) {
    CachedItem out;
    out.id = dbusmenu_menuitem_get_id(item);
    GHashTable* properties = dbusmenu_menuitem_properties_copy(item);
    GHashTableIter iter;
    gpointer name = nullptr, value = nullptr;
    g_hash_table_iter_init(&iter, properties);
    while (g_hash_table_iter_next(&iter, &name, &value)) {
        out.properties[static_cast<const char*>(name)] = printed(static_cast<GVariant*>(value));
    }
    g_hash_table_unref(properties);
    for (GList* child = dbusmenu_menuitem_get_children(item); child; child = child->next) {
        out.children.push_back(fromClient(DBUSMENU_MENUITEM(child->data)));
    }
    return out;
}

CachedItem fromLayout(GVariant* layout) {
    CachedItem out;
    GVariant* properties = nullptr;
    GVariantIter* children = nullptr;
    g_variant_get(layout, "(i@a{sv}av)", &out.id, &properties, &children);
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    const char* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        out.properties[name] = printed(value);
        g_variant_unref(value);
    }
    g_variant_unref(properties);
    GVariant* child = nullptr;
    while (g_variant_iter_next(children, "v", &child)) {
        out.children.push_back(fromLayout(child));
        g_variant_unref(child);
    }
    g_variant_iter_free(children);
    return out;
}

DbusmenuMenuitem* findByLabel(DbusmenuMenuitem* item, const std::string& label) {
    const char* own = dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_LABEL);
    if (own && label == own) return item;
    for (GList* child = dbusmenu_menuitem_get_children(item); child; child = child->next) {
        if (auto* found = findByLabel(DBUSMENU_MENUITEM(child->data), label)) return found;
    }
    return nullptr;
}

DbusmenuMenuitem* childAt(DbusmenuMenuitem* item, std::size_t index) {
    GList* child = g_list_nth(dbusmenu_menuitem_get_children(item), static_cast<guint>(index));
    return child ? DBUSMENU_MENUITEM(child->data) : nullptr;
}

class CachingHostTest : public TrayTest {
  protected:
    void SetUp() override {
        TrayTest::SetUp();
        Service<Dispatcher>::install(dispatcher_);
        Service<MediaEngine>::install(engine_);
        Service<UserDefaults>::install(defaults_);
        Service<HotkeyEventTarget>::install(hotkeyTarget_);
        Service<LoginItemService>::install(loginItem_);
        for (int k = 0; k < 8; ++k) {
            config_.state->table.push_back(
                {"c" + std::to_string(k), "Channel " + std::to_string(k)});
        }
        config_.state->sections = {{"", {"c0", "c1", "c2"}},
                                   {"More", {"c3", "c4", "c5", "c6", "c7"}}};
        item_ = makeRegisteredItem();
        manager_ = std::make_shared<KestrumManager<TestConfig>>(item_, config_);
        manager_->start();
        ASSERT_TRUE(spinUntil([&] { return findItem(*item_->menu(), "Channel 7") != nullptr; }));
        client_ = dbusmenu_client_new(itemBusName().c_str(), menuPath().c_str());
    }

    void TearDown() override {
        if (client_) g_object_unref(client_);
        manager_.reset();
        item_.reset();
        hotkeyManagerInstance().reset();
        Service<Dispatcher>::install(nullptr);
        Service<MediaEngine>::install(nullptr);
        Service<UserDefaults>::install(nullptr);
        Service<HotkeyEventTarget>::install(nullptr);
        Service<LoginItemService>::install(nullptr);
        TrayTest::TearDown();
    }

    CachedItem exported() {
        std::string error;
        GVariant* reply =
            callAndWait(panel_, itemBusName(), menuPath(), "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
        EXPECT_NE(reply, nullptr) << error;
        if (!reply) return {};
        GVariant* layout = g_variant_get_child_value(reply, 1);
        CachedItem tree = fromLayout(layout);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return tree;
    }

    // The client's cached tree under its root (the root's own properties are the
    // client's business).
    std::vector<CachedItem> cached() {
        DbusmenuMenuitem* root = dbusmenu_client_get_root(client_);
        return root ? fromClient(root).children : std::vector<CachedItem>{};
    }

    // Waits until the client holds exactly what is exported; the export reflects the
    // model because every read flushes what is pending.
    bool clientCaughtUp() {
        return spinUntil([&] { return cached() == exported().children; },
                         std::chrono::milliseconds(10000));
    }

    void click(const std::string& label) {
        DbusmenuMenuitem* found = findByLabel(dbusmenu_client_get_root(client_), label);
        ASSERT_NE(found, nullptr) << label;
        dbusmenu_menuitem_handle_event(found, DBUSMENU_MENUITEM_EVENT_ACTIVATED,
                                       g_variant_new_int32(0), 0);
    }

    DbusmenuMenuitem* slotHeader(int slot) {
        DbusmenuMenuitem* shortcuts = findByLabel(dbusmenu_client_get_root(client_), "shortcuts");
        return shortcuts ? childAt(shortcuts, static_cast<std::size_t>(slot)) : nullptr;
    }

    std::shared_ptr<linux::GLibDispatcher> dispatcher_ = std::make_shared<linux::GLibDispatcher>();
    std::shared_ptr<FakeMediaEngine> engine_ = std::make_shared<FakeMediaEngine>();
    std::shared_ptr<FakeUserDefaults> defaults_ = std::make_shared<FakeUserDefaults>();
    std::shared_ptr<FakeHotkeyTarget> hotkeyTarget_ = std::make_shared<FakeHotkeyTarget>();
    std::shared_ptr<FakeLoginItem> loginItem_ = std::make_shared<FakeLoginItem>();
    TestConfig config_;
    std::shared_ptr<StatusItem> item_;
    std::shared_ptr<KestrumManager<TestConfig>> manager_;
    DbusmenuClient* client_ = nullptr;
};

TEST_F(CachingHostTest, CachedTreeFollowsEverySwitchBindingAndLoginToggle) {
    ASSERT_TRUE(clientCaughtUp());
    const CachedItem first = exported();
    std::size_t startedPlayers = 0;

    for (int round = 0; round < 200; ++round) {
        int k = (round * 5) % 8;
        switch (round % 3) {
            case 0:  // switch (or pause and resume when the same channel comes round)
                click("Channel " + std::to_string(k));
                break;
            case 1: {  // bind a slot through its submenu, as the user does
                DbusmenuMenuitem* header = slotHeader(round % 5);
                ASSERT_NE(header, nullptr);
                DbusmenuMenuitem* entry = childAt(header, k % 3 == 0 ? 0 : 2 + k);
                ASSERT_NE(entry, nullptr);
                dbusmenu_menuitem_handle_event(entry, DBUSMENU_MENUITEM_EVENT_ACTIVATED,
                                               g_variant_new_int32(0), 0);
                break;
            }
            default:
                click("launch__at__login");
        }
        // Now and then the stream of the chosen channel starts: its check mark appears.
        if (round % 7 == 0) {
            spinUntil([&] { return engine_->count() > startedPlayers; },
                      std::chrono::milliseconds(200));
            for (; startedPlayers < engine_->count(); ++startedPlayers) {
                if (auto player = engine_->player(startedPlayers)) player->fireStarted();
            }
        }
        ASSERT_TRUE(clientCaughtUp()) << "round " << round;
    }

    EXPECT_GE(loginItem_->calls.size(), 60u);
    EXPECT_GE(engine_->count(), 10u);
    EXPECT_GE(defaults_->writes, 60);

    // The menu kept its shape all along, so every item kept its id.
    CachedItem last = exported();
    std::function<void(const CachedItem&, const CachedItem&)> sameIds = [&](const CachedItem& a,
                                                                            const CachedItem& b) {
        EXPECT_EQ(a.id, b.id);
        ASSERT_EQ(a.children.size(), b.children.size());
        for (std::size_t i = 0; i < a.children.size(); ++i) sameIds(a.children[i], b.children[i]);
    };
    sameIds(first, last);
    EXPECT_NE(first, last) << "the rounds changed what the menu shows";
}

TEST_F(CachingHostTest, BindingRenamesTheSlotHeaderUnderItsId) {
    ASSERT_TRUE(clientCaughtUp());
    DbusmenuMenuitem* header = slotHeader(1);
    ASSERT_NE(header, nullptr);
    int headerId = dbusmenu_menuitem_get_id(header);
    EXPECT_STREQ(dbusmenu_menuitem_property_get(header, DBUSMENU_MENUITEM_PROP_LABEL),
                 "Ctrl+Alt+2: shortcut__none");

    dbusmenu_menuitem_handle_event(childAt(header, 2 + 4), DBUSMENU_MENUITEM_EVENT_ACTIVATED,
                                   g_variant_new_int32(0), 0);
    ASSERT_TRUE(spinUntil([&] {
        return g_strcmp0(dbusmenu_menuitem_property_get(header, DBUSMENU_MENUITEM_PROP_LABEL),
                         "Ctrl+Alt+2: Channel 4") == 0;
    }));
    EXPECT_EQ(slotHeader(1), header);
    EXPECT_EQ(dbusmenu_menuitem_get_id(header), headerId);
    EXPECT_EQ(dbusmenu_menuitem_property_get_int(childAt(header, 2 + 4),
                                                 DBUSMENU_MENUITEM_PROP_TOGGLE_STATE),
              DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
    // The "none" entry lost its check: a plain item again.
    EXPECT_FALSE(
        dbusmenu_menuitem_property_exist(childAt(header, 0), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE));
    EXPECT_FALSE(
        dbusmenu_menuitem_property_exist(childAt(header, 0), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE));
    EXPECT_TRUE(clientCaughtUp());
}

}  // namespace
}  // namespace kestrum::testing
