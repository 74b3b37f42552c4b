// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/shell/font.h"
#include "core/shell/image.h"
#include "core/shell/menu.h"
#include "core/shell/service.h"

namespace kestrum {

// What a desktop realisation of the status item is told when something changes.
class StatusItemObserver {
  public:
    virtual ~StatusItemObserver() = default;
    virtual void statusItemImageChanged() {}
    virtual void statusItemTitleChanged() {}
    virtual void statusItemToolTipChanged() {}
    virtual void statusItemMenuChanged() {}
};

// The visible part of a status item: an image with a title beside it.
class StatusBarButton {
  public:
    explicit StatusBarButton(std::weak_ptr<StatusItemObserver> observer = {})
        : observer_(std::move(observer)) {}

    void setImage(Image image);
    void setTitle(std::string title);
    void setFont(Font font) { font_ = std::move(font); }
    // A longer description of the state (paused, failed, what is on air) for hosts that
    // show a tooltip; empty means the title says it all.
    void setToolTip(std::string toolTip);
    // The tooltip's heading: the title with the state in a few words ("Radiožurnál —
    // Paused"), for hosts that show only a tooltip's heading; empty means the title.
    void setToolTipTitle(std::string toolTipTitle);

    const std::optional<Image>& image() const { return image_; }
    const std::string& title() const { return title_; }
    const std::optional<Font>& font() const { return font_; }
    const std::string& toolTip() const { return toolTip_; }
    const std::string& toolTipTitle() const { return toolTipTitle_; }

  private:
    std::weak_ptr<StatusItemObserver> observer_;
    std::optional<Image> image_;
    std::string title_;
    std::optional<Font> font_;
    std::string toolTip_;
    std::string toolTipTitle_;
};

class StatusItem {
  public:
    // A status item without a button (hasButton false) is possible; callers then skip updates.
    explicit StatusItem(std::weak_ptr<StatusItemObserver> observer = {}, bool hasButton = true);

    StatusBarButton* button() { return button_ ? &*button_ : nullptr; }

    // What the pointer does on the item besides opening its menu, told by the desktop:
    // the wheel (delta in the desktop's units, positive away from the user; vertical or
    // not) and the secondary (middle) click. Unset handlers ignore them.
    std::function<void(int delta, bool vertical)> onScroll;
    std::function<void()> onSecondaryActivate;
    // Replaces the menu; the previous one is not used again.
    void setMenu(std::shared_ptr<Menu> menu);
    const std::shared_ptr<Menu>& menu() const { return menu_; }

  private:
    std::weak_ptr<StatusItemObserver> observer_;
    std::optional<StatusBarButton> button_;
    std::shared_ptr<Menu> menu_;
};

class StatusBar {
  public:
    static constexpr double variableLength = -1.0;
    virtual ~StatusBar() = default;
    // A new item, shown while it is held.
    virtual std::shared_ptr<StatusItem> statusItemWithLength(double length) = 0;
};

}  // namespace kestrum
