// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/hotkeys/hotkey_event_target.h"
#include "core/hotkeys/user_defaults.h"

namespace kestrum::testing {

// User defaults in memory; keeps whatever it is given, foreign values included.
class FakeUserDefaults final : public UserDefaults {
  public:
    // The read is counted before the lookup, so a miss counts as well. An unknown key gives
    // nullopt, while a key stored with an empty list gives that empty list.
    std::optional<std::vector<DefaultsValue>> array(const std::string& key) const override {
        ++arrayReads;
        auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    // Lists and single values live in separate maps, so a key written here stays invisible to
    // value(). Both setters raise the same counter, even when the stored value doesn't change or a
    // save problem is set.
    void setArray(const std::string& key, const std::vector<DefaultsValue>& list) override {
        values[key] = list;
        ++writes;
    }
    std::optional<DefaultsValue> value(const std::string& key) const override {
        auto found = singles.find(key);
        if (found == singles.end()) return std::nullopt;
        return found->second;
    }
    void setValue(const std::string& key, const DefaultsValue& value) override {
        singles[key] = value;
        ++writes;
    }

    // Only the reason is logged; no copy of the stored values is made.
    void keepCopyBeforeNextWrite(const std::string& why) override { copiesAsked.push_back(why); }

    std::optional<std::string> saveProblem() const override { return problem; }
    // As a real store does when its writes start or stop failing.
    void setSaveProblem(std::optional<std::string> reason) {
        // The new state is stored before the handler runs, so a handler that calls saveProblem()
        // reads the new answer. It runs on every call, also when the reason stays the same.
        problem = std::move(reason);
        if (onSaveProblemChange) onSaveProblemChange();
    }

    // Mutable so that the const array() can count its calls.
    mutable int arrayReads = 0;
    std::map<std::string, std::vector<DefaultsValue>> values;
    std::map<std::string, DefaultsValue> singles;
    std::optional<std::string> problem;
    int writes = 0;
    std::vector<std::string> copiesAsked;
};

// A hotkey target that records what it is asked and refuses chosen key codes.
class FakeHotkeyTarget final : public HotkeyEventTarget {
  public:
    struct Registration {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        EventHotKeyID id;
    };

    // Keeps one handler: a second call replaces both function and data, and only the count shows
    // that it happened. A test firing a hotkey must pass userData back to handler.
    void installHandler(HotkeyEventHandler function, void* data) override {
        handler = function;
        userData = data;
        ++handlersInstalled;
    }
    std::optional<HotkeyRef> registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            EventHotKeyID id) override {
        // Recorded before the refusal check, so registrations also lists the attempts that were
        // turned down.
        registrations.push_back({keyCode, modifiers, id});
        if (refusedKeyCodes.count(keyCode)) return std::nullopt;
        // The reference follows from the key code alone: key code 18 gives 118. Registering the
        // same key code twice therefore gives equal references, whatever the modifiers or id.
        return HotkeyRef{100 + keyCode};
    }
    void describeHotkey(EventHotKeyID id, const std::string& description) override {
        descriptions[id.id] = description;
    }
    // Answers from triggers, which registering and describing leave alone; a test fills it in.
    std::optional<std::string> triggerDescription(EventHotKeyID id) const override {
        auto found = triggers.find(id.id);
        if (found == triggers.end()) return std::nullopt;
        return found->second;
    }
    bool isAvailable() const override { return available; }
    HotkeyAssignment assignment(EventHotKeyID id) const override {
        auto found = assignments.find(id.id);
        return found == assignments.end() ? HotkeyAssignment::requested : found->second;
    }
    // Kept for the test to call through changed; altering triggers, assignments or available
    // doesn't call it.
    void setChangeHandler(std::function<void()> handler) override { changed = std::move(handler); }

    HotkeyEventHandler handler = nullptr;
    void* userData = nullptr;
    int handlersInstalled = 0;
    std::vector<Registration> registrations;
    std::set<std::uint32_t> refusedKeyCodes;
    // By registration id (the slot).
    std::map<std::uint32_t, std::string> descriptions;
    std::map<std::uint32_t, std::string> triggers;
    bool available = true;
    // By registration id; requested unless set.
    std::map<std::uint32_t, HotkeyAssignment> assignments;
    std::function<void()> changed;
};

// An event whose identifier read answers with the given status.
class FakeHotkeyEvent final : public HotkeyEvent {
  public:
    FakeHotkeyEvent(EventHotKeyID id, HotkeyStatus status = hotkeyStatusOk)
        : id_(id), status_(status) {}
    HotkeyStatus readHotKeyID(EventHotKeyID& out) const override {
        // On any other status out stays as the caller left it, so a caller that ignores the status
        // would use its own old value.
        if (status_ == hotkeyStatusOk) out = id_;
        return status_;
    }

  private:
    EventHotKeyID id_;
    HotkeyStatus status_;
};

}  // namespace kestrum::testing
