// SPDX-License-Identifier: GPL-3.0-or-later
// A host that caches the menu: the dbusmenu client library panels are built on, reading
// the menu of a real manager over the bus while the user switches channels, binds
// shortcuts and toggles login, clicking through the ids the client has cached.
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/menu/kestrum_manager.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "tests/menu/manager_fixture.h"
#include "tests/support/dbusmenu_reader.h"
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
        config_.state->sections = {{"", {}}, {"More", {}}};
        for (int k = 0; k < channelCount_; ++k) {
            std::string id = "c" + std::to_string(k);
            config_.state->table.push_back({id, "Channel " + std::to_string(k)});
            config_.state->sections[k < 3 ? 0 : 1].second.push_back(id);
        }
        item_ = makeRegisteredItem();
        manager_ = std::make_shared<KestrumManager<TestConfig>>(item_, config_);
        manager_->start();
        // The first channel stands at the top; long lists fill their sections later.
        ASSERT_TRUE(spinUntil([&] { return findItem(*item_->menu(), "Channel 0") != nullptr; }));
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

    int channelCount_ = 8;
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
    // The "none" entry lost its check, not its kind.
    EXPECT_STREQ(
        dbusmenu_menuitem_property_get(childAt(header, 0), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE),
        DBUSMENU_MENUITEM_TOGGLE_CHECK);
    EXPECT_EQ(
        dbusmenu_menuitem_property_get_int(childAt(header, 0), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE),
        DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    EXPECT_TRUE(clientCaughtUp());
}

// Lines that come and go at the top of the menu (a failure, what is on air) and items that
// change what they do leave every other item its id: GNOME's host applies updates by id
// and put items whose ids moved in new places.
TEST_F(CachingHostTest, ItemsKeepTheirIdsWhileLinesComeAndGoAtTheTop) {
    ASSERT_TRUE(clientCaughtUp());
    auto topIds = [](const CachedItem& tree) {
        std::vector<int> ids;
        for (const CachedItem& child : tree.children) ids.push_back(child.id);
        return ids;
    };
    // Whether the earlier items all stand in the later menu, in the same order.
    auto keeps = [](const std::vector<int>& earlier, const std::vector<int>& later) {
        std::size_t matched = 0;
        for (int id : later) {
            if (matched < earlier.size() && earlier[matched] == id) ++matched;
        }
        return matched == earlier.size();
    };
    const std::vector<int> idle = topIds(exported());

    click("Channel 0");
    ASSERT_TRUE(spinUntil([&] { return engine_->count() >= 1; }));
    engine_->player(0)->fireFailed("connection refused");
    ASSERT_TRUE(clientCaughtUp());
    const std::vector<int> failed = topIds(exported());
    ASSERT_EQ(failed.size(), idle.size() + 2) << "the failure line and its separator";
    EXPECT_TRUE(keeps(idle, failed));

    click("Channel 0");
    ASSERT_TRUE(spinUntil([&] { return engine_->count() >= 2; }));
    engine_->player(1)->fireStarted();
    engine_->player(1)->fireStreamTitle("Artist - Song");
    ASSERT_TRUE(clientCaughtUp());
    const std::vector<int> onAir = topIds(exported());
    ASSERT_EQ(onAir.size(), idle.size() + 2) << "the title line and its separator";
    EXPECT_TRUE(keeps(idle, onAir));

    click("Channel 1");  // another channel, nothing on air yet: the lines go
    ASSERT_TRUE(clientCaughtUp());
    EXPECT_EQ(topIds(exported()), idle);
}

// Hosts that fix an item's kind when they load it (Plasma, LXQt) show a check only on an
// item that was a checkmark item from the start, and only toggle-state may change later.
TEST_F(CachingHostTest, CheckableItemsAreCheckmarksFromTheFirstLayoutAndASwitchMovesOnlyTheCheck) {
    ASSERT_TRUE(clientCaughtUp());
    const CachedItem first = exported();
    std::vector<const CachedItem*> checkable;
    std::function<void(const CachedItem&)> collect = [&](const CachedItem& item) {
        auto label = item.properties.find("label");
        bool channel = label != item.properties.end() && label->second.starts_with("'Channel ");
        bool choice = label != item.properties.end() && label->second == "'shortcut__none'";
        bool login = label != item.properties.end() && label->second == "'launch__at__login'";
        if (channel || choice || login) checkable.push_back(&item);
        for (const auto& child : item.children) collect(child);
    };
    collect(first);
    // 8 channels, 5 slots of "none" and 8 channels each, the login item.
    ASSERT_EQ(checkable.size(), 8u + 5u * 9u + 1u);
    for (const CachedItem* item : checkable) {
        EXPECT_EQ(item->properties.count("toggle-type") ? item->properties.at("toggle-type") : "",
                  "'checkmark'")
            << item->properties.at("label");
        EXPECT_TRUE(item->properties.count("toggle-state")) << item->properties.at("label");
    }

    SignalRecorder updates(panel_, "", "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                           menuPath());
    SignalRecorder layouts(panel_, "", "com.canonical.dbusmenu", "LayoutUpdated", menuPath());
    for (int k : {1, 4}) {
        std::size_t before = engine_->count();
        click("Channel " + std::to_string(k));
        ASSERT_TRUE(spinUntil([&] { return engine_->count() > before; }));
        engine_->player(engine_->count() - 1)->fireStarted();
        ASSERT_TRUE(spinUntil([&] {
            DbusmenuMenuitem* item =
                findByLabel(dbusmenu_client_get_root(client_), "Channel " + std::to_string(k));
            return item && dbusmenu_menuitem_property_get_int(
                               item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) == 1;
        }));
    }
    ASSERT_TRUE(clientCaughtUp());
    EXPECT_EQ(layouts.count(), 0u);
    std::set<std::string> changed;
    for (std::size_t i = 0; i < updates.count(); ++i) {
        for (const auto& change : describeItemsPropertiesUpdated(updates.parameters(i))) {
            std::string what = change.substr(change.find(':') + 1);
            changed.insert(what.substr(0, what.find('=')));  // "-name" for a removal
        }
    }
    // Besides the checks, the header of the section holding Channel 4 gains its marker.
    EXPECT_EQ(changed, (std::set<std::string>{"label", "toggle-state"}));
    EXPECT_NE(findByLabel(dbusmenu_client_get_root(client_),
                          std::string("More") + RadioMenuController::playingSectionMarker),
              nullptr);
    // Only the last channel chosen carries the check.
    int checkedChannels = 0;
    std::function<void(const CachedItem&)> countChecked = [&](const CachedItem& item) {
        auto label = item.properties.find("label");
        if (label != item.properties.end() && label->second.starts_with("'Channel ") &&
            item.properties.count("toggle-state") && item.properties.at("toggle-state") == "1") {
            ++checkedChannels;
            EXPECT_EQ(label->second, "'Channel 4'");
        }
        for (const auto& child : item.children) countChecked(child);
    };
    const CachedItem last = exported();
    for (const auto& child : last.children) {
        // The channel part of the menu; the shortcut submenus check bindings, not plays.
        if (child.properties.count("label") && child.properties.at("label") == "'shortcuts'")
            continue;
        countChecked(child);
    }
    EXPECT_EQ(checkedChannels, 1);
}

// A list of a few hundred channels: the main menu's sections hold their channels from the
// first layout on, so a panel that shows a clicked submenu at once (xfce's) shows them;
// the Shortcuts submenus still wait until one is opened.
class MediumListHostTest : public CachingHostTest {
  protected:
    MediumListHostTest() {
        channelCount_ = static_cast<int>(KestrumManager<TestConfig>::eagerListLimit) + 50;
    }
};

TEST_F(MediumListHostTest, SectionsAreListedAtOnceAndShortcutSlotsWhenOpened) {
    ASSERT_TRUE(clientCaughtUp());
    const CachedItem tree = exported();
    const CachedItem* more = nullptr;
    const CachedItem* shortcuts = nullptr;
    for (const auto& item : tree.children) {
        auto label = item.properties.find("label");
        if (label == item.properties.end()) continue;
        if (label->second == "'More'") more = &item;
        if (label->second == "'shortcuts'") shortcuts = &item;
    }
    ASSERT_TRUE(more && shortcuts);
    EXPECT_EQ(more->children.size(), static_cast<std::size_t>(channelCount_) - 3);
    ASSERT_EQ(shortcuts->children.size(), 5u);
    for (const auto& slot : shortcuts->children) {
        EXPECT_EQ(slot.children.size(), 2u) << "\"None\" and its separator until opened";
    }
}

// A list too long to copy into every Shortcuts submenu on each rebuild, and too long for
// the main menu's sections to be listed at once: a submenu's channels are there once the
// host is about to show it, as panels ask.
class LongListHostTest : public CachingHostTest {
  protected:
    LongListHostTest() {
        channelCount_ = static_cast<int>(KestrumManager<TestConfig>::eagerSectionsLimit) + 50;
    }

    std::size_t entriesOf(int slot) {
        DbusmenuMenuitem* header = slotHeader(slot);
        return header ? g_list_length(dbusmenu_menuitem_get_children(header)) : 0;
    }

    int slotHeaderId(int slot) {
        for (const auto& item : exported().children) {
            if (item.properties.count("label") && item.properties.at("label") == "'shortcuts'")
                return item.children.at(static_cast<std::size_t>(slot)).id;
        }
        return -1;
    }

    bool aboutToShow(int id) {
        std::string error;
        GVariant* reply = callAndWait(panel_, itemBusName(), menuPath(), "com.canonical.dbusmenu",
                                      "AboutToShow", g_variant_new("(i)", id), &error);
        EXPECT_NE(reply, nullptr) << error;
        gboolean needUpdate = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &needUpdate);
            g_variant_unref(reply);
        }
        return needUpdate;
    }

    // Requests for another submenu right after the last are a host reading ahead.
    static void pauseAsAPersonDoes() {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    void sendEvent(int id, const char* event) {
        std::string error;
        GVariant* reply =
            callAndWait(panel_, itemBusName(), menuPath(), "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u), &error);
        EXPECT_NE(reply, nullptr) << error;
        if (reply) g_variant_unref(reply);
    }
};

TEST_F(LongListHostTest, ASlotListsItsChannelsWhenOpenedAndBindsFromThem) {
    ASSERT_TRUE(clientCaughtUp());
    const std::size_t channels = static_cast<std::size_t>(channelCount_);
    // "None" and the separator; the channels wait for the slot to be opened.
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(entriesOf(slot), 2u) << slot;

    // The host's own request, as it makes it when the user opens the submenu.
    // Grouped as the main menu is: the three channels without a section, then the
    // section "More", itself listed once opened.
    auto opened = [&](DbusmenuMenuitem* item, std::size_t entries) {
        bool answered = false;
        dbusmenu_menuitem_send_about_to_show(
            item, [](DbusmenuMenuitem*, gpointer done) { *static_cast<bool*>(done) = true; },
            &answered);
        return spinUntil([&] {
            return answered && g_list_length(dbusmenu_menuitem_get_children(item)) == entries;
        });
    };
    ASSERT_TRUE(opened(slotHeader(2), 2 + 3 + 1)) << entriesOf(2);
    DbusmenuMenuitem* more = childAt(slotHeader(2), 2 + 3);
    EXPECT_STREQ(dbusmenu_menuitem_property_get(more, DBUSMENU_MENUITEM_PROP_LABEL), "More");
    EXPECT_EQ(g_list_length(dbusmenu_menuitem_get_children(more)), 0u);
    ASSERT_TRUE(opened(more, channels - 3));
    EXPECT_EQ(entriesOf(1), 2u);
    ASSERT_TRUE(clientCaughtUp());

    // The last channel, chosen through the id the host cached.
    DbusmenuMenuitem* header = slotHeader(2);
    dbusmenu_menuitem_handle_event(childAt(more, channels - 4), DBUSMENU_MENUITEM_EVENT_ACTIVATED,
                                   g_variant_new_int32(0), 0);
    std::string bound = "Ctrl+Alt+3: Channel " + std::to_string(channels - 1);
    ASSERT_TRUE(spinUntil([&] {
        return g_strcmp0(dbusmenu_menuitem_property_get(header, DBUSMENU_MENUITEM_PROP_LABEL),
                         bound.c_str()) == 0;
    }));
    EXPECT_EQ(hotkeyManagerInstance()->channelId(2), "c" + std::to_string(channels - 1));
    // The rebuild the binding made keeps the open lists, now with the check.
    EXPECT_EQ(entriesOf(2), 2 + 3 + 1u);
    more = childAt(slotHeader(2), 2 + 3);
    EXPECT_EQ(g_list_length(dbusmenu_menuitem_get_children(more)), channels - 3);
    EXPECT_EQ(dbusmenu_menuitem_property_get_int(childAt(more, channels - 4),
                                                 DBUSMENU_MENUITEM_PROP_TOGGLE_STATE),
              DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
    EXPECT_TRUE(clientCaughtUp());
}

// Panels read every item of the layout they are given before they show the menu: a long
// list's sections start as headers and fill when the host is about to show one.
TEST_F(LongListHostTest, ASectionListsItsChannelsOnlyOnceOpenedAndPlaysFromThem) {
    ASSERT_TRUE(clientCaughtUp());
    const std::size_t inSection = static_cast<std::size_t>(channelCount_) - 3;
    auto section = [&]() -> CachedItem {
        for (const auto& item : exported().children) {
            // "More", with the marker once it holds the channel playing.
            if (item.properties.count("label") && item.properties.at("label").starts_with("'More"))
                return item;
        }
        return {};
    };
    ASSERT_GT(section().id, 0);
    EXPECT_TRUE(section().children.empty());
    EXPECT_EQ(section().properties.at("children-display"), "'submenu'");

    EXPECT_TRUE(aboutToShow(section().id));
    ASSERT_EQ(section().children.size(), inSection);
    ASSERT_TRUE(clientCaughtUp());

    std::string last = "Channel " + std::to_string(channelCount_ - 1);
    click(last);
    ASSERT_TRUE(spinUntil([&] { return engine_->count() == 1; }));
    engine_->player(0)->fireStarted();
    ASSERT_TRUE(spinUntil([&] {
        DbusmenuMenuitem* item = findByLabel(dbusmenu_client_get_root(client_), last);
        return item &&
               dbusmenu_menuitem_property_get_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) == 1;
    }));
    EXPECT_EQ(section().children.size(), inSection) << "an open section stays filled";

    sendEvent(section().id, "closed");
    manager_->rebuildMenu();
    ASSERT_TRUE(spinUntil([&] { return section().children.empty(); }));
    EXPECT_TRUE(clientCaughtUp());
}

// xfce's tray walks every submenu as it shows the menu, each request right after the
// answer to the last: those fill nothing, and the section the user then opens fills.
TEST_F(LongListHostTest, AHostReadingAheadThroughEverySubmenuGetsOnlyTheOneThenOpened) {
    ASSERT_TRUE(clientCaughtUp());
    std::vector<int> submenus;
    for (const auto& item : exported().children) {
        if (item.properties.count("children-display")) submenus.push_back(item.id);
    }
    for (int slot = 0; slot < 5; ++slot) submenus.push_back(slotHeaderId(slot));
    // "More", Sleep Timer, Recently Played, Shortcuts, Options, the five slots.
    ASSERT_EQ(submenus.size(), 5u + 5u);

    EXPECT_FALSE(aboutToShow(0));
    for (int id : submenus) {
        sendEvent(id, "opened");
        EXPECT_FALSE(aboutToShow(id)) << id;
    }
    const std::size_t inSection = static_cast<std::size_t>(channelCount_) - 3;
    CachedItem walked = exported();
    EXPECT_TRUE(walked.children.at(3).children.empty()) << "the section is still a header";
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(entriesOf(slot), 2u) << slot;

    pauseAsAPersonDoes();
    int section = submenus.front();
    sendEvent(section, "opened");
    EXPECT_TRUE(aboutToShow(section));
    for (const auto& item : exported().children) {
        if (item.id == section) {
            EXPECT_EQ(item.children.size(), inSection);
        }
    }
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(entriesOf(slot), 2u) << slot;
    EXPECT_TRUE(clientCaughtUp());
}

TEST_F(LongListHostTest, AClosedSlotGivesItsListBackAndAnOpenedEventAlsoFillsIt) {
    ASSERT_TRUE(clientCaughtUp());
    int slot0 = slotHeaderId(0);
    ASSERT_GT(slot0, 0);
    EXPECT_TRUE(aboutToShow(slot0));
    EXPECT_FALSE(aboutToShow(slot0)) << "a filled slot has nothing more to fetch";
    // "None", the separator, the three channels without a section and "More".
    const std::size_t filled = 2 + 3 + 1;
    ASSERT_TRUE(spinUntil([&] { return entriesOf(0) == filled; }));

    // Hosts that only send events open a slot with "opened"; a host that sends both
    // may fetch only when AboutToShow says so.
    int slot4 = slotHeaderId(4);
    pauseAsAPersonDoes();
    sendEvent(slot4, "opened");
    ASSERT_TRUE(spinUntil([&] { return entriesOf(4) == filled; }));
    EXPECT_TRUE(aboutToShow(slot4));
    EXPECT_FALSE(aboutToShow(slot4));

    sendEvent(slot0, "closed");
    manager_->rebuildMenu();
    ASSERT_TRUE(spinUntil([&] { return entriesOf(0) == 2u; }));
    EXPECT_EQ(entriesOf(4), filled);
    EXPECT_TRUE(clientCaughtUp());
}

}  // namespace
}  // namespace kestrum::testing
