// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/menu.h"

#include "core/shell/application.h"

namespace kestrum {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)),
      action_(std::move(action)),
      keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>("", "", "");
    item->separator_ = true;
    return item;
}

void MenuItem::setTarget(std::weak_ptr<MenuTarget> target) {
    target_ = std::move(target);
    hasTarget_ = true;
}

void MenuItem::activate() {
    if (action_.empty()) return;
    if (command_) {
        // A copy: the command may replace the menu that holds this item.
        auto command = command_;
        command();
        return;
    }
    if (hasTarget_) {
        if (auto target = target_.lock()) target->performAction(action_, *this);
        return;
    }
    if (auto app = Service<Application>::get()) app->performAction(action_, *this);
}

void Menu::removeItemAtIndex(std::size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Menu::addDeferredItems() {
    // Taken out first: a filler that is run once is never run again, even if it throws.
    auto filler = std::move(filler_);
    filler_ = nullptr;
    if (filler) filler(*this);
}

}  // namespace kestrum
