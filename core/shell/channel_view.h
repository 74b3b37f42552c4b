// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "core/shell/radio_config.h"

namespace kestrum {

// What the framework needs to know of an application's channel, whatever its type: the
// compiled-once player and menu work on these, the typed fronts make them.
struct ChannelView {
    static constexpr std::size_t noSection = static_cast<std::size_t>(-1);

    std::string id;
    std::string name;
    std::string streamURL;
    bool canSeek = true;
    // The menu section it was listed in and its place there, by position; noSection
    // outside the sections.
    std::size_t section = noSection;
    std::size_t place = 0;
};

template <RadioChannel Channel>
ChannelView channelView(const Channel& channel, std::size_t section = ChannelView::noSection,
                        std::size_t place = 0) {
    return ChannelView{std::string(channel.id),
                       std::string(channel.name),
                       std::string(channel.streamURL()),
                       supportsSeek(channel),
                       section,
                       place};
}

}  // namespace kestrum
