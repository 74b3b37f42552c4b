// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "app/pelio_channel.h"
#include "core/shell/menu_section.h"

namespace pelio {

// The one configuration of Pelio Menu: names, flag and the fixed channel table of
// Český rozhlas.
struct PelioConfig {
    using Channel = PelioChannel;

    std::string appName = "Pelio Menu";
    std::string broadcasterName = "Český rozhlas";
    std::string flagEmoji = "\U0001F1E8\U0001F1FF";

    // The 25 live channels in table order; the same list on every call.
    std::vector<PelioChannel> loadChannels() const;
    // Untitled national section, then the specialty and regional submenus; empty
    // categories give no section.
    std::vector<kestrum::MenuSection<PelioChannel>> menuSections(
        const std::vector<PelioChannel>& channels) const;
    std::string resolveStreamURL(const PelioChannel& channel) const { return channel.streamURL(); }
};

const std::vector<PelioChannel>& channelTable();

}  // namespace pelio
