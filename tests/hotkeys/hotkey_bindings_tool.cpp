// SPDX-License-Identifier: GPL-3.0-or-later
// Reads or changes one hotkey binding the way the application does, so tests can check
// that what one process stores the next one reads:
//   hotkey_bindings_tool <application id> get <slot>
//   hotkey_bindings_tool <application id> set <slot> <channel id, or - to unbind>
// Prints "registered <n>" (how many combinations the desktop granted), then for get the
// bound channel id or "-".
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/hotkeys/hotkey_event_target.h"
#include "core/hotkeys/hotkey_manager.h"
#include "core/hotkeys/user_defaults.h"
#include "platform/linux/defaults/json_user_defaults.h"
#include "platform/linux/x11/x11_hotkey_target.h"

int main(int argc, char** argv) {
    using namespace kestrum;
    if (argc < 4) return 2;
    const std::string command = argv[2];
    const int slot = std::stoi(argv[3]);

    Service<UserDefaults>::install(std::make_shared<linux::JsonUserDefaults>(argv[1]));
    Service<HotkeyEventTarget>::install(std::make_shared<linux::X11HotkeyTarget>());
    auto manager = HotkeyManager::create();

    int registered = 0;
    for (const auto& ref : manager->hotKeyRefs()) registered += ref ? 1 : 0;
    std::printf("registered %d\n", registered);

    if (command == "get") {
        std::printf("%s\n", manager->channelId(slot).value_or("-").c_str());
    } else if (command == "set" && argc == 5) {
        std::string id = argv[4];
        manager->setChannel(id == "-" ? std::nullopt : std::optional<std::string>(id), slot);
    } else {
        return 2;
    }
    return 0;
}
