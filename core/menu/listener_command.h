// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <string>
#include <variant>
#include "core/menu/listening_options.h"

namespace kestrum {

// What a listener can ask of the menu controller, from whichever surface it comes: a menu
// item, a global hotkey, the middle click or the wheel over the icon. Each kind carries
// its own arguments; RadioMenuController::perform is the one place they are carried out.
// (The desktop's media keys reach the player's own commands, which share its toggle.)

// Plays the channel; the channel that is current already pauses or resumes instead.
struct ChooseChannel {
    std::string channelId;
};
// Choosing the current channel again (the middle click); nothing before a first choice.
struct ToggleCurrentChannel {};
// The hotkey of a slot was pressed: its channel is chosen, if it has one.
struct PressShortcut {
    int slot;
};
// Binds the channel to the slot, or (none) unbinds the slot.
struct BindShortcut {
    int slot;
    std::optional<std::string> channelId;
};
// Turns the volume by whole steps (up is positive).
struct TurnVolume {
    int steps;
};
struct GoBackToLive {};
struct RetryLoadingChannels {};
struct ToggleLaunchAtLogin {};
struct ToggleOption {
    ListeningOption option;
};

using ListenerCommand =
    std::variant<ChooseChannel, ToggleCurrentChannel, PressShortcut, BindShortcut, TurnVolume,
                 GoBackToLive, RetryLoadingChannels, ToggleLaunchAtLogin, ToggleOption>;

}  // namespace kestrum
