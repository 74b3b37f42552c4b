// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrum::linux {

// A set of shortcuts as offered to a desktop through the GlobalShortcuts portal: what the
// desktop shows the user, and which desktop it was.
struct ShortcutOffer {
    struct Shortcut {
        std::string id;
        std::string description;
        std::string preferredTrigger;
        bool operator==(const Shortcut&) const = default;
    };
    // The desktop and portal version that were asked; another one is asked afresh.
    std::string desktop;
    std::vector<Shortcut> shortcuts;
    bool operator==(const ShortcutOffer&) const = default;
};

// The last offer a desktop answered, and whether its answer listed any of the shortcuts
// as bound.
struct AnsweredOffer {
    ShortcutOffer offer;
    bool listedAny = false;
};

// Reads the answered offer kept in the file; none when there is no file or it holds
// anything else (a foreign or damaged file only costs one more question to the desktop).
std::optional<AnsweredOffer> readAnsweredOffer(const std::filesystem::path& file);

// Keeps the answered offer in the file, replacing it atomically; false when refused.
bool writeAnsweredOffer(const std::filesystem::path& file, const AnsweredOffer& answered);

}  // namespace kestrum::linux
