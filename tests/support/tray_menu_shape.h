// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "core/shell/menu.h"

namespace kestrum::testing {

// A menu shaped like a radio player's: four channels at the top, two titled submenus
// sharing the other channels 7 : 14, a login item, a shortcuts submenu of five slots
// (each "none", a separator and every channel) and quit. With 25 channels it holds
// about 170 items. playing (a channel position, or -1) carries the checkmark.
inline std::shared_ptr<Menu> radioMenuShape(int channels, const std::weak_ptr<MenuTarget>& target,
                                            int playing = -1) {
    auto menu = std::make_shared<Menu>();
    auto channelItem = [&](int k) {
        auto item =
            std::make_shared<MenuItem>("Channel " + std::to_string(k), "channelSelected:", "");
        item->setTarget(target);
        item->setTag(k);
        item->setState(k == playing ? 1 : 0);
        return item;
    };
    int top = channels < 4 ? channels : 4;
    int rest = channels - top;
    int specialty = rest / 3;
    for (int k = 0; k < top; ++k) menu->addItem(channelItem(k));
    menu->addItem(MenuItem::separatorItem());
    int next = top;
    for (auto [title, count] :
         {std::pair{"Specialty", specialty}, std::pair{"Regional", rest - specialty}}) {
        auto section = std::make_shared<MenuItem>(title, "", "");
        auto submenu = std::make_shared<Menu>();
        for (int i = 0; i < count; ++i) submenu->addItem(channelItem(next++));
        section->setSubmenu(submenu);
        menu->addItem(section);
    }
    menu->addItem(MenuItem::separatorItem());

    auto login = std::make_shared<MenuItem>("Launch at login", "toggleLaunchAtLogin", "");
    login->setTarget(target);
    menu->addItem(login);

    auto shortcuts = std::make_shared<MenuItem>("Shortcuts", "", "");
    auto slots = std::make_shared<Menu>();
    for (int slot = 0; slot < 5; ++slot) {
        auto slotItem =
            std::make_shared<MenuItem>("Ctrl+Alt+" + std::to_string(slot + 1) + ": None", "", "");
        auto entries = std::make_shared<Menu>();
        auto none = std::make_shared<MenuItem>("None", "assignShortcut:", "");
        none->setTarget(target);
        none->setTag(slot * 10000);
        none->setState(1);
        entries->addItem(none);
        entries->addItem(MenuItem::separatorItem());
        for (int k = 0; k < channels; ++k) {
            auto entry =
                std::make_shared<MenuItem>("Channel " + std::to_string(k), "assignShortcut:", "");
            entry->setTarget(target);
            entry->setTag(slot * 10000 + k + 1);
            entries->addItem(entry);
        }
        slotItem->setSubmenu(entries);
        slots->addItem(slotItem);
    }
    shortcuts->setSubmenu(slots);
    menu->addItem(shortcuts);
    menu->addItem(MenuItem::separatorItem());
    menu->addItem(std::make_shared<MenuItem>("Quit", "terminate:", "q"));
    return menu;
}

}  // namespace kestrum::testing
