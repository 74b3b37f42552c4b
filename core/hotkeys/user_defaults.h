// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/shell/service.h"

namespace kestrum {

// A kind of value the store keeps but this interface does not model, such as a nested
// list or record. It is read back as itself and written as a null.
struct UnmodelledValue {
    bool operator==(const UnmodelledValue&) const = default;
};

// One element of a stored list. The framework only ever writes text, but a list written
// by someone else (a hand-edited document, another version) may hold anything, and a
// reader must be able to tell text from everything else.
using DefaultsValue =
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, UnmodelledValue>;

// The user's settings that outlive the process: named values in one per-user store.
// An unreadable store reads as empty. A refused write leaves what was stored before on
// disk, while the change stays in effect in memory; saveProblem says why until a later
// write is kept.
class UserDefaults {
  public:
    virtual ~UserDefaults() = default;
    // The list stored under key; none when the key is missing or holds something else.
    virtual std::optional<std::vector<DefaultsValue>> array(const std::string& key) const = 0;
    // Stores the list under key, replacing whatever was there and keeping the other keys.
    virtual void setArray(const std::string& key, const std::vector<DefaultsValue>& values) = 0;
    // A single value stored under key; none when the key is missing or holds a list or
    // record. Stores without single values read none and drop changes.
    virtual std::optional<DefaultsValue> value(const std::string& /*key*/) const {
        return std::nullopt;
    }
    virtual void setValue(const std::string& /*key*/, const DefaultsValue& /*value*/) {}

    // The caller found part of what is stored unusable and reads it as missing, so the
    // next write would lose it: the store keeps the whole document as it is now aside
    // before then, as it does with one it refuses itself, and logs why.
    virtual void keepCopyBeforeNextWrite(const std::string& /*why*/) {}

    // Why changes cannot be kept at the moment, in the system's words ("No space left on
    // device"); none while they are kept.
    virtual std::optional<std::string> saveProblem() const { return std::nullopt; }
    // Called on the main thread whenever saveProblem changes.
    std::function<void()> onSaveProblemChange;
};

}  // namespace kestrum
