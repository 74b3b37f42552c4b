// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

class MenuItem;

// An object that receives menu actions by name ("channelSelected:", "retryLoad", ...).
class MenuTarget {
  public:
    virtual ~MenuTarget() = default;
    virtual void performAction(std::string_view action, MenuItem& sender) = 0;
};

class Menu;

class MenuItem {
  public:
    MenuItem(std::string title, std::string action, std::string keyEquivalent);
    static std::shared_ptr<MenuItem> separatorItem();

    const std::string& title() const { return title_; }
    // The action name; empty when the item has none (it then only opens its submenu).
    const std::string& action() const { return action_; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    bool isSeparatorItem() const { return separator_; }

    // What choosing the item does, with its arguments bound in; it runs in place of
    // sending the action to a target. The action name still says what kind of item it is
    // (and makes it choosable).
    void setCommand(std::function<void()> command) { command_ = std::move(command); }
    bool hasCommand() const { return static_cast<bool>(command_); }

    void setTarget(std::weak_ptr<MenuTarget> target);
    bool hasTarget() const { return hasTarget_; }
    std::shared_ptr<MenuTarget> target() const { return target_.lock(); }

    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    // Whether the item can carry a check mark at all (a channel, a choice, an on/off
    // setting), checked or not: desktops that show menus over D-Bus learn an item's kind
    // once and do not take a check on an item that was plain when they loaded it.
    bool isCheckable() const { return checkable_; }
    void setCheckable(bool checkable) { checkable_ = checkable; }
    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> submenu) { submenu_ = std::move(submenu); }

    // Names the item's place in its menu for as long as it stands there ("quit",
    // "section:2"), whatever its title, action or state become; empty for items known by
    // what they do (a channel: action and tag). Desktops that keep a menu's items by id
    // put an item whose id changed in a new place.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    // An item with an action or a submenu can be chosen; others are shown disabled.
    bool isEnabled() const { return !action_.empty() || submenu_ != nullptr; }

    // Runs the item's command; an item without one sends its action to the target, and
    // one without a target to the application object (which answers "terminate:"). A
    // target that is gone gets nothing.
    void activate();

  private:
    std::string title_;
    std::string action_;
    std::string keyEquivalent_;
    std::string identifier_;
    bool separator_ = false;
    bool hasTarget_ = false;
    std::weak_ptr<MenuTarget> target_;
    std::function<void()> command_;
    long tag_ = 0;
    int state_ = 0;
    bool checkable_ = false;
    std::shared_ptr<Menu> submenu_;
};

class Menu {
  public:
    void addItem(std::shared_ptr<MenuItem> item) { items_.push_back(std::move(item)); }
    const std::vector<std::shared_ptr<MenuItem>>& itemArray() const { return items_; }
    std::size_t numberOfItems() const { return items_.size(); }
    void removeItemAtIndex(std::size_t index);

    // Items added only once the menu is about to be shown, for a submenu too long to
    // build on every rebuild of a menu that is mostly never opened. The tray asks for
    // them when a panel opens the submenu; the filler runs once, on the main thread.
    void setDeferredItems(std::function<void(Menu&)> filler) { filler_ = std::move(filler); }
    bool hasDeferredItems() const { return static_cast<bool>(filler_); }
    void addDeferredItems();

  private:
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::function<void(Menu&)> filler_;
};

}  // namespace kestrum
