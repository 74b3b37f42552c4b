// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/hotkeys/hotkey_event_handler.h"
#include "core/menu/kestrum_manager.h"
#include "core/shell/login_item.h"
#include "tests/menu/fake_graphics.h"
#include "tests/support/fake_hotkey_platform.h"
#include "tests/support/fake_media_engine.h"
#include "tests/support/manual_executor.h"
#include "tests/support/recording_url_session.h"

namespace kestrum::testing {

// Supplies the fakes and the fixture with which the menu tests run a real manager without a
// desktop, network or sound. SetUp installs the fakes as services, startedManager builds a manager
// on them and runs its queued channel load, and the tests then fire events on the fakes and read
// the menu back as text or by title. The channel table and failure switches sit in state shared by
// copies of the configuration, so a test can change them after the manager has been built.
// TearDown withdraws the services so that the next test starts with its own.
struct TestChannel {
    std::string id;
    std::string name;
    std::string streamURL() const { return "http://127.0.0.1/" + id + ".mp3"; }
};

// What the test configuration answers; shared by every copy of the configuration.
struct TestConfigState {
    std::vector<TestChannel> table;
    // Tested before failWithoutReason, so it wins when both are set.
    bool failLoad = false;
    // Fails with something that is not a standard exception, so it has no words.
    bool failWithoutReason = false;
    // Counts attempts, not successes: it is raised before either failure is thrown.
    int loads = 0;
    // Sections by title ("" = untitled), each listing channel ids; empty: one untitled
    // section with every channel.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
};

struct TestConfig {
    using Channel = TestChannel;
    std::string appName = "Test Radio";
    std::string broadcasterName = "Test Broadcaster";
    std::string flagEmoji = "🇨🇿";
    std::shared_ptr<TestConfigState> state = std::make_shared<TestConfigState>();

    // Const although it counts, because the counter lives behind the shared pointer and not in the
    // configuration itself.
    std::vector<TestChannel> loadChannels() const {
        ++state->loads;
        if (state->failLoad) throw std::runtime_error("offline");
        if (state->failWithoutReason) throw 42;
        return state->table;
    }

    // Looks up each listed id among the given channels and keeps the order of the section, not
    // that of the table. An empty title becomes nullopt, which marks an untitled section.
    std::vector<MenuSection<TestChannel>> menuSections(
        const std::vector<TestChannel>& channels) const {
        // No sections at all means every channel in one untitled section. One untitled section
        // with no ids is a different case and yields no channels.
        if (state->sections.empty()) return {{std::nullopt, channels}};
        std::vector<MenuSection<TestChannel>> out;
        for (const auto& [title, ids] : state->sections) {
            MenuSection<TestChannel> section{title.empty() ? std::nullopt : std::optional(title),
                                             {}};
            for (const auto& id : ids) {
                bool found = false;
                for (const auto& channel : channels) {
                    // With a repeated id only the first match is taken; without the flag one
                    // listed id would add several items.
                    if (channel.id == id && !found) {
                        section.channels.push_back(channel);
                        found = true;
                    }
                }
                // An id missing from the table still gets an item, so "zz" appears as "Unlisted
                // zz". Tests use this to show a channel the manager's own list lacks.
                if (!found) section.channels.push_back({id, "Unlisted " + id});
            }
            out.push_back(std::move(section));
        }
        return out;
    }
};

// Keeps the status a real login service would keep and records each request, including refused
// ones, so a test can tell an attempt that failed from one never made.
class FakeLoginItem final : public LoginItemService {
  public:
    int currentStatus = 0;
    // While set, both requests return false and leave the status as it was.
    bool refuse = false;
    std::vector<std::string> calls;
    int status() const override { return currentStatus; }
    bool registerItem() override {
        calls.push_back("register");
        if (!refuse) currentStatus = 1;
        return !refuse;
    }
    bool unregisterItem() override {
        calls.push_back("unregister");
        if (!refuse) currentStatus = 0;
        return !refuse;
    }
};

// Counts menu changes on the status item. Starting a manager already causes some, so tests compare
// the count before and after an action.
struct MenuInstallCounter : StatusItemObserver {
    int installs = 0;
    void statusItemMenuChanged() override { ++installs; }
};

// A compact picture of a menu: items by title, "-" for separators, "*" after a checked
// item, submenus in brackets.
inline std::string describe(const Menu& menu) {
    // Submenus are described by the same function, giving for example "Alpha* Beta - More[Gamma]".
    // An empty menu gives an empty string, so an empty submenu reads "Empty[]".
    std::string out;
    for (const auto& item : menu.itemArray()) {
        if (!out.empty()) out += ' ';
        if (item->isSeparatorItem()) {
            out += '-';
            continue;
        }
        out += item->title();
        if (item->state() == 1) out += '*';
        if (item->submenu()) out += "[" + describe(*item->submenu()) + "]";
    }
    return out;
}

// Searches depth first in menu order and returns the first match, testing an item before its
// submenu. The shortcut submenus repeat the channel names, but they stand after the channels, so
// the playable item is found first. The item returned belongs to the menu as it is now; look it up
// again after a rebuild.
inline std::shared_ptr<MenuItem> findItem(const Menu& menu, const std::string& title) {
    for (const auto& item : menu.itemArray()) {
        if (item->title() == title) return item;
        if (item->submenu()) {
            if (auto found = findItem(*item->submenu(), title)) return found;
        }
    }
    return nullptr;
}

// Everything a manager needs, faked: dispatch, media engine, hotkeys and defaults,
// graphics, login item, analytics.
class ManagerTest : public ::testing::Test {
  protected:
    // The services have to be in place before a manager is built, so this comes ahead of each test
    // body. Tests may still change the table before they start one.
    void SetUp() override {
        Service<Dispatcher>::install(executor);
        Service<MediaEngine>::install(engine);
        Service<UserDefaults>::install(defaults);
        Service<HotkeyEventTarget>::install(hotkeyTarget);
        Service<Graphics>::install(graphics);
        Service<LoginItemService>::install(loginItem);
        config.state->table = {{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}, {"d", "Delta"}};
    }

    void TearDown() override {
        // The hotkey manager is reached through a function and not held by the fixture, so it is
        // dropped here lest bindings pass to the next test. It goes first, while the services are
        // still installed.
        hotkeyManagerInstance().reset();
        Service<Dispatcher>::install(nullptr);
        Service<MediaEngine>::install(nullptr);
        Service<UserDefaults>::install(nullptr);
        Service<HotkeyEventTarget>::install(nullptr);
        Service<Graphics>::install(nullptr);
        Service<LoginItemService>::install(nullptr);
    }

    template <class Manager = KestrumManager<TestConfig>>
    std::shared_ptr<Manager> startedManager() {
        // The status item is read at the call, so a test can put another in its place beforehand.
        // A derived manager works too if it takes the same two arguments.
        auto manager = std::make_shared<Manager>(statusItem, config);
        manager->start();
        // Finishes the queued channel load. A test that needs the loading state, or a field set
        // before start, builds its manager by hand instead.
        executor->runAll();
        return manager;
    }

    // Refers to the menu installed at this moment; call it again after an action instead of
    // keeping the reference.
    Menu& menu() { return *statusItem->menu(); }

    // The resolve task runs and the stream starts (its first audio decoded).
    void startStreams() {
        executor->runAll();
        // Reports a start on every player still there, not just the newest, so earlier and paused
        // ones hear it again. A player that is gone gives null and is skipped.
        for (std::size_t i = 0; i < engine->count(); ++i) {
            if (auto player = engine->player(i)) player->fireStarted();
        }
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeMediaEngine> engine = std::make_shared<FakeMediaEngine>();
    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
    std::shared_ptr<FakeHotkeyTarget> hotkeyTarget = std::make_shared<FakeHotkeyTarget>();
    std::shared_ptr<RecordingGraphics> graphics = std::make_shared<RecordingGraphics>();
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<MenuInstallCounter> installs = std::make_shared<MenuInstallCounter>();
    // Has to stay below installs: members are initialised in the order they are declared, and this
    // one takes the observer.
    std::shared_ptr<StatusItem> statusItem = std::make_shared<StatusItem>(installs);
    AnalyticsRecorder analytics;
    TestConfig config;
};

}  // namespace kestrum::testing
