// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string>

namespace kestrum {

// The listener's own choices of how the player behaves, kept in the user defaults and
// shown together in the "Options" submenu.
enum class ListeningOption {
    playAtStart,            // off: the last channel played starts once the channels are loaded
    notifyOnNewTitle,       // off: each new title on air in a desktop notification
    keepAwakeWhilePlaying,  // on: no suspend on idle while a channel is heard
};

inline constexpr std::array kListeningOptions{ListeningOption::playAtStart,
                                              ListeningOption::notifyOnNewTitle,
                                              ListeningOption::keepAwakeWhilePlaying};

struct ListeningOptionInfo {
    const char* defaultsKey;
    const char* titleKey;  // string-table key of the menu item
    bool onByDefault;
};

const ListeningOptionInfo& listeningOptionInfo(ListeningOption option);
bool isListeningOptionOn(ListeningOption option);
void setListeningOption(ListeningOption option, bool on);

// The channel played last, whatever ended the session after it.
inline constexpr const char* lastChannelDefaultsKey = "lastChannel";
std::optional<std::string> lastChannelPlayed();
void rememberLastChannel(const std::string& id);

}  // namespace kestrum
