// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "core/hotkeys/hotkey_event_handler.h"
#include "core/hotkeys/hotkey_manager.h"
#include "tests/support/fake_hotkey_platform.h"

namespace kestrum {
namespace {

// Follows a hotkey press from the registration made when a HotkeyManager is created, through
// hotkeyEventHandler, to the manager's onHotkeyPressed callback. The first suite creates managers
// against a fake target that records what it is given and can refuse key codes; the second calls
// the handler directly over a table of events. Both depend on process-wide state, namely the
// installed HotkeyEventTarget and the manager held by hotkeyManagerInstance, so the fixtures clear
// what their tests leave there.
constexpr std::uint32_t signatureKSTM = 0x4B53544D;

class HotkeyEvents : public ::testing::Test {
  protected:
    // Has to come before create(), which is when the combinations are registered.
    void SetUp() override { Service<HotkeyEventTarget>::install(target); }
    void TearDown() override {
        Service<HotkeyEventTarget>::install(nullptr);
        // The holder keeps the manager alive after the test's own pointer is gone, so it has to be
        // emptied by hand.
        hotkeyManagerInstance().reset();
    }

    std::shared_ptr<testing::FakeHotkeyTarget> target =
        std::make_shared<testing::FakeHotkeyTarget>();
};

TEST_F(HotkeyEvents, CreationRegistersTheFiveCombinationsAfterInstallingTheHandler) {
    // Key code 20 belongs to slot 2; its refusal must not keep slots 3 and 4 from being
    // registered.
    target->refusedKeyCodes = {20};
    auto manager = HotkeyManager::create();

    EXPECT_EQ(target->handlersInstalled, 1);
    // What the target was given delivers a press of a registered combination to the new
    // manager as its slot.
    std::vector<int> heard;
    manager->onHotkeyPressed = [&](int slot) { heard.push_back(slot); };
    // at() throws if there are fewer than four registrations; their number is asserted only
    // further down.
    testing::FakeHotkeyEvent press(target->registrations.at(3).id);
    ASSERT_NE(target->handler, nullptr);
    EXPECT_EQ(target->handler(nullptr, &press, target->userData), hotkeyStatusOk);
    EXPECT_EQ(heard, std::vector<int>{3});

    const std::uint32_t keyCodes[] = {18, 19, 20, 21, 23};
    ASSERT_EQ(target->registrations.size(), 5u);
    for (std::uint32_t slot = 0; slot < 5; ++slot) {
        const auto& r = target->registrations[slot];
        EXPECT_EQ(r.keyCode, keyCodes[slot]);
        EXPECT_EQ(r.modifiers, 0x1800u) << "Control+Option";
        EXPECT_EQ(r.id, (EventHotKeyID{signatureKSTM, slot}));
    }
    // The references expected here are the key code plus 100: 18 gives 118 for slot 0 and 23 gives
    // 123 for slot 4, which shows that each slot holds its own.
    EXPECT_EQ(manager->hotKeyRefs()[0], HotkeyRef{118});
    EXPECT_EQ(manager->hotKeyRefs()[2], std::nullopt)
        << "a refused combination leaves its slot empty";
    EXPECT_EQ(manager->hotKeyRefs()[4], HotkeyRef{123});
}

TEST_F(HotkeyEvents, WithoutTargetNothingIsRegisteredAndTheTableStillWorks) {
    // Takes away the target that SetUp installed, so create() finds none.
    Service<HotkeyEventTarget>::install(nullptr);
    auto defaults = std::make_shared<testing::FakeUserDefaults>();
    ScopedService<UserDefaults> userDefaultsService(defaults);

    auto manager = HotkeyManager::create();
    for (const auto& ref : manager->hotKeyRefs()) EXPECT_EQ(ref, std::nullopt);
    manager->setChannel("kept", 3);
    EXPECT_EQ(manager->channelId(3), "kept");
}

TEST_F(HotkeyEvents, ALaterManagerTakesOverThePresses) {
    auto first = HotkeyManager::create();
    std::vector<int> heardByFirst;
    first->onHotkeyPressed = [&](int slot) { heardByFirst.push_back(slot); };
    auto second = HotkeyManager::create();
    std::vector<int> heardBySecond;
    second->onHotkeyPressed = [&](int slot) { heardBySecond.push_back(slot); };

    testing::FakeHotkeyEvent press({signatureKSTM, 1});
    // No user data is passed, so the handler has to find the manager through the shared instance,
    // which the second create() took over.
    EXPECT_EQ(hotkeyEventHandler(nullptr, &press, nullptr), hotkeyStatusOk);
    EXPECT_TRUE(heardByFirst.empty());
    EXPECT_EQ(heardBySecond, std::vector<int>{1});
}

struct HandlerCase {
    const char* name;
    bool withEvent;
    HotkeyStatus readStatus;
    EventHotKeyID pressed;
    bool withManager;
    bool withCallback;
    HotkeyStatus expectedStatus;
    // Empty means that the callback must not run at all.
    std::optional<int> expectedSlot;
};

void PrintTo(const HandlerCase& c, std::ostream* out) {
    *out << c.name;
}

// A missing event and a failed read each answer with their own error status, while a missing
// manager or callback answers 0 and drops the press. Slot 7 lies beyond the five registered ones
// and is still delivered, so checking the range is left to whoever sets the callback.
const HandlerCase handlerCases[] = {
    {"NoEvent", false, hotkeyStatusOk, {signatureKSTM, 0}, true, true, -9874, std::nullopt},
    {"FailedParameterRead",
     true,
     hotkeyStatusParameterNotFound,
     {signatureKSTM, 0},
     true,
     true,
     -9870,
     std::nullopt},
    {"NoManager", true, hotkeyStatusOk, {signatureKSTM, 2}, false, false, 0, std::nullopt},
    {"NoCallback", true, hotkeyStatusOk, {signatureKSTM, 2}, true, false, 0, std::nullopt},
    {"DeliversSlot", true, hotkeyStatusOk, {signatureKSTM, 4}, true, true, 0, 4},
    {"SlotOutsideRangePassedOnUnchanged",
     true,
     hotkeyStatusOk,
     {signatureKSTM, 7},
     true,
     true,
     0,
     7},
    {"SignatureIsNotExamined", true, hotkeyStatusOk, {0, 3}, true, true, 0, 3},
};

class HotkeyHandler : public ::testing::TestWithParam<HandlerCase> {
  protected:
    void TearDown() override { hotkeyManagerInstance().reset(); }
};

TEST_P(HotkeyHandler, AnswersWithStatusAndDelivers) {
    const auto& c = GetParam();
    std::vector<int> heard;
    if (c.withManager) {
        // The local pointer ends with this block; the manager lives on in hotkeyManagerInstance,
        // where the handler finds it.
        auto manager = HotkeyManager::create();
        if (c.withCallback) manager->onHotkeyPressed = [&](int slot) { heard.push_back(slot); };
    }
    testing::FakeHotkeyEvent event(c.pressed, c.readStatus);

    EXPECT_EQ(hotkeyEventHandler(nullptr, c.withEvent ? &event : nullptr, nullptr),
              c.expectedStatus);
    if (c.expectedSlot) {
        // Comparing the whole list also catches a press delivered twice.
        EXPECT_EQ(heard, std::vector<int>{*c.expectedSlot});
    } else {
        EXPECT_TRUE(heard.empty());
    }
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, which
// binds the name of each row in the table.
INSTANTIATE_TEST_SUITE_P(Cases, HotkeyHandler, ::testing::ValuesIn(handlerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum
