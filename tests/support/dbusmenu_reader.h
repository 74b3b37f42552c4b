// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrum::testing {

// One item of a menu exported over com.canonical.dbusmenu, as a panel reads it.
// Properties the server leaves out have their protocol defaults.
struct DbusmenuNode {
    int id = 0;
    std::string type = "standard";
    std::string label;
    bool enabled = true;
    bool visible = true;
    std::string toggleType;
    int toggleState = -1;
    std::vector<std::vector<std::string>> shortcut;
    std::string childrenDisplay;
    std::vector<DbusmenuNode> children;

    // The first item with the label, depth first (this one included); null if none.
    const DbusmenuNode* find(const std::string& wanted) const;
};

struct DbusmenuLayout {
    unsigned revision = 0;
    DbusmenuNode root;
};

// The whole layout under the root, every depth, every property; absent on error.
std::optional<DbusmenuLayout> readDbusmenuLayout(GDBusConnection* connection,
                                                 const std::string& busName,
                                                 const std::string& path);

// Sends an event ("clicked", "hovered", ...) to an item as a panel does when the user
// acts on it. Returns the error message, "" on success.
std::string sendDbusmenuEvent(GDBusConnection* connection, const std::string& busName,
                              const std::string& path, int id, const std::string& event);

// The properties an ItemsPropertiesUpdated signal names, as "id:name=value" and
// "id:-name" for removals, sorted.
std::vector<std::string> describeItemsPropertiesUpdated(GVariant* parameters);

}  // namespace kestrum::testing
