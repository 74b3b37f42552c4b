// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/status_item.h"

namespace kestrum {

// Holds what the status item shows and reports changes to a weakly held observer. The setters here
// store first and notify second, so an observer reading back sees the new value; once it is gone,
// they only store.
void StatusBarButton::setImage(Image image) {
    image_ = std::move(image);
    if (auto observer = observer_.lock()) observer->statusItemImageChanged();
}

void StatusBarButton::setTitle(std::string title) {
    title_ = std::move(title);
    if (auto observer = observer_.lock()) observer->statusItemTitleChanged();
}

void StatusBarButton::setToolTip(std::string toolTip) {
    // Equal text is not announced again, unlike in setImage and setTitle.
    if (toolTip == toolTip_) return;
    toolTip_ = std::move(toolTip);
    if (auto observer = observer_.lock()) observer->statusItemToolTipChanged();
}

void StatusBarButton::setToolTipTitle(std::string toolTipTitle) {
    if (toolTipTitle == toolTipTitle_) return;
    toolTipTitle_ = std::move(toolTipTitle);
    // Shares the tooltip's notification, which does not tell which text changed.
    if (auto observer = observer_.lock()) observer->statusItemToolTipChanged();
}

StatusItem::StatusItem(std::weak_ptr<StatusItemObserver> observer, bool hasButton)
    : observer_(observer) {
    // Moving is fine here because observer_ already took its own copy.
    if (hasButton) button_.emplace(std::move(observer));
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
    menu_ = std::move(menu);
    if (auto observer = observer_.lock()) observer->statusItemMenuChanged();
}

}  // namespace kestrum
