// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/dbusmenu_reader.h"

#include <algorithm>

#include "tests/support/gdbus_test_calls.h"

namespace kestrum::testing {
namespace {

// Turns the replies and signals of an exported menu into plain C++ values that a test can compare.
// A layout request goes out through callAndWait, and readNode unpacks the reply recursively,
// handing the properties of each item to readProperty. Events take the same route but yield only
// an error text. Signal parameters are flattened into sorted strings, with no call made.
constexpr const char* dbusmenuInterface = "com.canonical.dbusmenu";

// A key outside this chain is skipped, and a property the server omits leaves its field at the
// default from DbusmenuNode.
void readProperty(DbusmenuNode& node, const char* key, GVariant* value) {
    std::string name = key;
    if (name == "type")
        node.type = g_variant_get_string(value, nullptr);
    else if (name == "label")
        node.label = g_variant_get_string(value, nullptr);
    else if (name == "enabled")
        node.enabled = g_variant_get_boolean(value);
    else if (name == "visible")
        node.visible = g_variant_get_boolean(value);
    else if (name == "toggle-type")
        node.toggleType = g_variant_get_string(value, nullptr);
    else if (name == "toggle-state")
        node.toggleState = g_variant_get_int32(value);
    else if (name == "children-display")
        node.childrenDisplay = g_variant_get_string(value, nullptr);
    else if (name == "shortcut") {
        // A shortcut is an array of string arrays, one inner array per chord: [['Control', 'q']]
        // becomes a single chord with two keys.
        GVariantIter chords;
        g_variant_iter_init(&chords, value);
        GVariant* chord;
        while ((chord = g_variant_iter_next_value(&chords))) {
            std::vector<std::string> keys;
            gsize n = 0;
            // Only the outer array is allocated here; the strings still belong to chord. They are
            // therefore copied before chord is released, and g_free is enough for the array.
            const char** strings = g_variant_get_strv(chord, &n);
            for (gsize i = 0; i < n; ++i) keys.emplace_back(strings[i]);
            g_free(strings);
            node.shortcut.push_back(std::move(keys));
            g_variant_unref(chord);
        }
    }
}

// (ia{sv}av)
DbusmenuNode readNode(GVariant* layout) {
    DbusmenuNode node;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    // The @ formats hand out new references to the two containers, hence the two unrefs at the
    // end.
    g_variant_get(layout, "(i@a{sv}@av)", &node.id, &properties, &children);
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    const char* key;
    GVariant* value;
    // The key is borrowed from properties, but the value is a new reference that has to be dropped
    // on each turn.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        readProperty(node, key, value);
        g_variant_unref(value);
    }
    g_variant_iter_init(&iter, children);
    GVariant* child;
    // D-Bus signatures cannot be recursive, so each child comes wrapped in a variant. The "v"
    // format unwraps it, and readNode again gets a plain (ia{sv}av).
    while (g_variant_iter_next(&iter, "v", &child)) {
        node.children.push_back(readNode(child));
        g_variant_unref(child);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return node;
}

}  // namespace

// The result points into this tree, so it must not outlive the layout it was found in.
const DbusmenuNode* DbusmenuNode::find(const std::string& wanted) const {
    if (label == wanted) return this;
    for (const auto& child : children) {
        if (const DbusmenuNode* found = child.find(wanted)) return found;
    }
    return nullptr;
}

std::optional<DbusmenuLayout> readDbusmenuLayout(GDBusConnection* connection,
                                                 const std::string& busName,
                                                 const std::string& path) {
    const char* noPropertyFilter[] = {nullptr};
    // Parent 0 is the root, depth -1 sets no limit, and an empty name list asks for all
    // properties.
    GVariant* reply = callAndWait(connection, busName, path, dbusmenuInterface, "GetLayout",
                                  g_variant_new("(ii^as)", 0, -1, noPropertyFilter));
    if (!reply) return std::nullopt;
    DbusmenuLayout layout;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &layout.revision, &root);
    layout.root = readNode(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return layout;
}

std::string sendDbusmenuEvent(GDBusConnection* connection, const std::string& busName,
                              const std::string& path, int id, const std::string& event) {
    std::string error;
    GVariant* reply =
        callAndWait(connection, busName, path, dbusmenuInterface, "Event",
                    g_variant_new("(isvu)", id, event.c_str(), g_variant_new_int32(0), 0u), &error);
    if (reply) g_variant_unref(reply);
    return error;
}

std::vector<std::string> describeItemsPropertiesUpdated(GVariant* parameters) {
    std::vector<std::string> out;
    GVariantIter* updated = nullptr;
    GVariantIter* removed = nullptr;
    g_variant_get(parameters, "(a(ia{sv})a(ias))", &updated, &removed);
    gint32 id = 0;
    GVariantIter* values = nullptr;
    while (g_variant_iter_next(updated, "(ia{sv})", &id, &values)) {
        const char* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(values, "{&sv}", &name, &value)) {
            // Without type annotations a string keeps its quotes and a number stands bare, as in
            // "3:label='Play'" or "3:toggle-state=1".
            gchar* text = g_variant_print(value, FALSE);
            out.push_back(std::to_string(id) + ":" + name + "=" + text);
            g_free(text);
            g_variant_unref(value);
        }
        g_variant_iter_free(values);
    }
    GVariantIter* names = nullptr;
    while (g_variant_iter_next(removed, "(ias)", &id, &names)) {
        const char* name = nullptr;
        while (g_variant_iter_next(names, "&s", &name))
            out.push_back(std::to_string(id) + ":-" + name);
        g_variant_iter_free(names);
    }
    g_variant_iter_free(updated);
    g_variant_iter_free(removed);
    // The order is by text, not by id: "10:..." comes before "2:...". Tests need not depend on the
    // order the server chose.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kestrum::testing
