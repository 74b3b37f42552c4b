// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glib.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/shell/menu.h"

namespace kestrum::linux {

// A dbusmenu property value; holds one strong reference.
class VariantRef {
  public:
    VariantRef() = default;
    explicit VariantRef(GVariant* value) : value_(value ? g_variant_ref_sink(value) : nullptr) {}
    VariantRef(const VariantRef& other)
        : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
    VariantRef& operator=(VariantRef other) {
        std::swap(value_, other.value_);
        return *this;
    }
    ~VariantRef() {
        if (value_) g_variant_unref(value_);
    }
    GVariant* get() const { return value_; }
    bool operator==(const VariantRef& other) const {
        return value_ == other.value_ ||
               (value_ && other.value_ && g_variant_equal(value_, other.value_));
    }

  private:
    GVariant* value_ = nullptr;
};

using DbusmenuProperties = std::map<std::string, VariantRef>;

// The item tree a menu server exports, kept across menu installs. Each install of a new
// menu model is matched against the tree: an item that is still there keeps its id and
// only its changed properties are reported; items that came or went change the layout of
// their parent. Hosts cache the tree by id, so ids that stay put keep an open menu
// correct and keep late clicks meaningful.
class DbusmenuTree {
  public:
    struct Node {
        int id = 0;
        Node* parent = nullptr;
        // The model item this node shows now (none for the root): clicks reach it.
        std::shared_ptr<MenuItem> item;
        DbusmenuProperties properties;
        std::vector<std::unique_ptr<Node>> children;
    };

    struct PropertyChange {
        Node* node;
        std::vector<std::string> updated;  // present in node->properties
        std::vector<std::string> removed;
    };

    // What one install changed.
    struct Changes {
        std::vector<PropertyChange> properties;
        // The smallest item whose subtree changed shape, or null when none did.
        Node* layoutParent = nullptr;
        std::size_t itemsAdded = 0;
        std::size_t itemsRemoved = 0;
        std::size_t itemsTouched() const { return properties.size() + itemsAdded + itemsRemoved; }
    };

    DbusmenuTree();

    // Matches the menu (null: an empty one) against the tree and brings the tree to it.
    Changes update(const Menu* menu);

    // A host is about to show the item's submenu: its deferred items are added now and
    // from then on in every install, until the host reports it closed.
    Changes expand(int id);
    void collapse(int id);
    // Whether the item's submenu still waits for its deferred items.
    bool awaitsExpansion(int id);

    Node& root() { return root_; }
    Node* find(int id);
    std::size_t size() const { return byId_.size(); }

  private:
    void syncChildren(Node& node, const Menu* menu, Changes& changes);
    void syncItem(Node& node, const std::shared_ptr<MenuItem>& item, Changes& changes);
    std::unique_ptr<Node> buildNode(Node& parent, const std::shared_ptr<MenuItem>& item,
                                    Changes& changes);
    void forget(Node& node, Changes& changes);
    void noteLayoutChange(Node& node, Changes& changes);
    const Menu* shownSubmenu(const Node& node, const MenuItem& item);

    Node root_;
    int nextId_ = 1;
    std::unordered_map<int, Node*> byId_;
    std::unordered_set<int> expanded_;
};

// The dbusmenu properties of a model item as it is shown on its own (no history).
DbusmenuProperties dbusmenuPropertiesOf(const MenuItem& item);

}  // namespace kestrum::linux
