// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/tray/dbusmenu_tree.h"

namespace kestrum::linux {
namespace {

// dbusmenu labels treat "_" as the access-key marker; a doubled one shows as itself.
std::string labelFor(const std::string& title) {
    std::string label;
    label.reserve(title.size());
    for (char c : title) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

enum class Kind { separator, submenu, plain };

Kind kindOf(const MenuItem& item) {
    if (item.isSeparatorItem()) return Kind::separator;
    return item.submenu() ? Kind::submenu : Kind::plain;
}

// Two model items are the same item in successive menus when the model names them alike
// (identifier), or else when they do the same thing: same kind, action and tag (a channel,
// a shortcut entry). Unnamed items without an action are told apart by their place.
bool sameRole(const MenuItem& a, const MenuItem& b) {
    if (!a.identifier().empty() || !b.identifier().empty())
        return a.identifier() == b.identifier() && kindOf(a) == kindOf(b);
    return kindOf(a) == kindOf(b) && a.action() == b.action() && a.tag() == b.tag();
}

// The stronger identity used when the places moved: the name the model gives, else the
// role plus, for items without an action, their title.
std::string identityKey(const MenuItem& item) {
    std::string key;
    key += static_cast<char>('0' + static_cast<int>(kindOf(item)));
    if (!item.identifier().empty()) {
        key += '\x1e';
        key += item.identifier();
        return key;
    }
    key += item.action();
    key += '\x1f';
    key += std::to_string(item.tag());
    if (item.action().empty()) {
        key += '\x1f';
        key += item.title();
    }
    return key;
}

// Whether the two items would be shown alike.
bool sameLook(const MenuItem& a, const MenuItem& b) {
    return a.isSeparatorItem() == b.isSeparatorItem() && a.title() == b.title() &&
           a.state() == b.state() && a.isCheckable() == b.isCheckable() &&
           a.isEnabled() == b.isEnabled() && a.keyEquivalent() == b.keyEquivalent() &&
           (a.submenu() != nullptr) == (b.submenu() != nullptr);
}

}  // namespace

DbusmenuProperties dbusmenuPropertiesOf(const MenuItem& item) {
    DbusmenuProperties properties;
    if (item.isSeparatorItem()) {
        properties["type"] = VariantRef(g_variant_new_string("separator"));
        return properties;
    }
    properties["label"] = VariantRef(g_variant_new_string(labelFor(item.title()).c_str()));
    if (!item.isEnabled()) properties["enabled"] = VariantRef(g_variant_new_boolean(FALSE));
    // A checkable item is one from its first export on, checked or not: Plasma and
    // LXQt fix an item's kind when they load it and ignore a toggle-type that comes
    // later, so a check then shows on the wrong item or on none. A checked item of a
    // model that does not say it is checkable still shows its check.
    if (item.isCheckable() || item.state() == 1) {
        properties["toggle-type"] = VariantRef(g_variant_new_string("checkmark"));
        properties["toggle-state"] = VariantRef(g_variant_new_int32(item.state() == 1 ? 1 : 0));
    }
    // A key equivalent is not exported as a "shortcut" hint: hosts built on
    // libdbusmenu-gtk without an accelerator group (waybar's tray) log two Gtk-CRITICALs
    // for every item that has one.
    if (item.submenu())
        properties["children-display"] = VariantRef(g_variant_new_string("submenu"));
    return properties;
}

DbusmenuTree::DbusmenuTree() {
    root_.properties["children-display"] = VariantRef(g_variant_new_string("submenu"));
    byId_[0] = &root_;
}

DbusmenuTree::Node* DbusmenuTree::find(int id) {
    auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
}

DbusmenuTree::Changes DbusmenuTree::update(const Menu* menu) {
    Changes changes;
    syncChildren(root_, menu, changes);
    return changes;
}

DbusmenuTree::Changes DbusmenuTree::expand(int id) {
    Changes changes;
    Node* node = find(id);
    if (!node || !node->item || !node->item->submenu()) return changes;
    expanded_.insert(id);
    if (node->item->submenu()->hasDeferredItems())
        syncChildren(*node, shownSubmenu(*node, *node->item), changes);
    return changes;
}

bool DbusmenuTree::awaitsExpansion(int id) {
    Node* node = find(id);
    return node && node->item && node->item->submenu() &&
           node->item->submenu()->hasDeferredItems() && !expanded_.count(id);
}

void DbusmenuTree::collapse(int id) {
    expanded_.erase(id);
}

const Menu* DbusmenuTree::shownSubmenu(const Node& node, const MenuItem& item) {
    Menu* submenu = item.submenu().get();
    if (submenu && submenu->hasDeferredItems() && expanded_.count(node.id))
        submenu->addDeferredItems();
    return submenu;
}

void DbusmenuTree::noteLayoutChange(Node& node, Changes& changes) {
    if (!changes.layoutParent) {
        changes.layoutParent = &node;
        return;
    }
    // The smallest item holding both changes: their nearest common ancestor.
    auto depth = [](const Node* n) {
        int d = 0;
        for (; n->parent; n = n->parent) ++d;
        return d;
    };
    Node* a = changes.layoutParent;
    Node* b = &node;
    int da = depth(a), db = depth(b);
    for (; da > db; --da) a = a->parent;
    for (; db > da; --db) b = b->parent;
    while (a != b) {
        a = a->parent;
        b = b->parent;
    }
    changes.layoutParent = a;
}

void DbusmenuTree::syncChildren(Node& node, const Menu* menu, Changes& changes) {
    static const std::vector<std::shared_ptr<MenuItem>> none;
    std::vector<const std::shared_ptr<MenuItem>*> items;
    for (const auto& item : menu ? menu->itemArray() : none) {
        if (item) items.push_back(&item);
    }
    auto& old = node.children;

    // Usually every item is where it was: pair by place, keep the layout. One pass, as
    // large menus are mostly cache misses; syncing an item twice changes nothing more,
    // so a mismatch part-way can start over below.
    if (items.size() == old.size()) {
        std::size_t i = 0;
        for (; i < items.size() && sameRole(*old[i]->item, **items[i]); ++i) {
            syncItem(*old[i], *items[i], changes);
        }
        if (i == items.size()) return;
    }

    // Otherwise pair by identity, then pair what is left by kind in order (a header
    // whose title changed), and build the rest anew.
    std::vector<Node*> pairedWith(items.size(), nullptr);
    std::vector<bool> taken(old.size(), false);
    std::unordered_map<std::string, std::vector<std::size_t>> oldByKey;
    for (std::size_t j = old.size(); j-- > 0;) oldByKey[identityKey(*old[j]->item)].push_back(j);
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto found = oldByKey.find(identityKey(**items[i]));
        if (found == oldByKey.end() || found->second.empty()) continue;
        std::size_t j = found->second.back();
        found->second.pop_back();
        pairedWith[i] = old[j].get();
        taken[j] = true;
    }
    std::size_t nextOld = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (pairedWith[i]) continue;
        for (std::size_t j = nextOld; j < old.size(); ++j) {
            if (!taken[j] && (*items[i])->action().empty() && old[j]->item->action().empty() &&
                (*items[i])->identifier().empty() && old[j]->item->identifier().empty() &&
                kindOf(*old[j]->item) == kindOf(**items[i])) {
                pairedWith[i] = old[j].get();
                taken[j] = true;
                nextOld = j + 1;
                break;
            }
        }
    }

    std::vector<int> oldOrder;
    oldOrder.reserve(old.size());
    for (const auto& child : old) oldOrder.push_back(child->id);

    std::vector<std::unique_ptr<Node>> kept(old.size());
    for (std::size_t j = 0; j < old.size(); ++j) {
        if (taken[j]) {
            kept[j] = std::move(old[j]);
        } else {
            forget(*old[j], changes);
        }
    }
    std::unordered_map<Node*, std::size_t> keptIndex;
    for (std::size_t j = 0; j < kept.size(); ++j) {
        if (kept[j]) keptIndex[kept[j].get()] = j;
    }

    std::vector<std::unique_ptr<Node>> children;
    children.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (pairedWith[i]) {
            std::unique_ptr<Node> child = std::move(kept[keptIndex[pairedWith[i]]]);
            syncItem(*child, *items[i], changes);
            children.push_back(std::move(child));
        } else {
            children.push_back(buildNode(node, *items[i], changes));
        }
    }
    old = std::move(children);

    bool sameOrder = oldOrder.size() == old.size();
    for (std::size_t i = 0; sameOrder && i < old.size(); ++i) sameOrder = oldOrder[i] == old[i]->id;
    if (!sameOrder) noteLayoutChange(node, changes);
}

void DbusmenuTree::syncItem(Node& node, const std::shared_ptr<MenuItem>& item, Changes& changes) {
    bool looksAlike = sameLook(*node.item, *item);
    node.item = item;
    if (!looksAlike) {
        // A checkable item that changes its check changes only "toggle-state"; an item
        // that is not checkable and loses its check loses its toggle properties (sent
        // as removed), so a host shows it like any other plain item again.
        DbusmenuProperties next = dbusmenuPropertiesOf(*item);
        PropertyChange change{&node, {}, {}};
        for (const auto& [name, value] : next) {
            auto was = node.properties.find(name);
            if (was == node.properties.end() || !(was->second == value))
                change.updated.push_back(name);
        }
        for (const auto& [name, value] : node.properties) {
            if (!next.count(name)) change.removed.push_back(name);
        }
        node.properties = std::move(next);
        if (!change.updated.empty() || !change.removed.empty()) {
            changes.properties.push_back(std::move(change));
        }
    }
    syncChildren(node, shownSubmenu(node, *item), changes);
}

std::unique_ptr<DbusmenuTree::Node> DbusmenuTree::buildNode(Node& parent,
                                                            const std::shared_ptr<MenuItem>& item,
                                                            Changes& changes) {
    auto node = std::make_unique<Node>();
    node->id = nextId_++;
    node->parent = &parent;
    node->item = item;
    node->properties = dbusmenuPropertiesOf(*item);
    byId_[node->id] = node.get();
    ++changes.itemsAdded;
    if (const Menu* submenu = shownSubmenu(*node, *item)) {
        node->children.reserve(submenu->numberOfItems());
        for (const auto& child : submenu->itemArray()) {
            if (child) node->children.push_back(buildNode(*node, child, changes));
        }
    }
    return node;
}

void DbusmenuTree::forget(Node& node, Changes& changes) {
    for (auto& child : node.children) forget(*child, changes);
    byId_.erase(node.id);
    expanded_.erase(node.id);
    ++changes.itemsRemoved;
}

}  // namespace kestrum::linux
