// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pelio_config.h"

#include "core/shell/localized.h"

namespace pelio {

// Turns the shared channel table into the menu's sections. loadChannels hands out a copy that
// callers may change freely, and menuSections groups whatever list it is given, not necessarily
// the table.
std::vector<PelioChannel> PelioConfig::loadChannels() const {
    return channelTable();
}

std::vector<kestrum::MenuSection<PelioChannel>> PelioConfig::menuSections(
    const std::vector<PelioChannel>& channels) const {
    // One full pass per category; channels are copied in input order, so the caller's list stays
    // untouched.
    auto inCategory = [&](PelioChannel::ChannelCategory category) {
        std::vector<PelioChannel> selected;
        for (const auto& channel : channels) {
            if (channel.category == category) selected.push_back(channel);
        }
        return selected;
    };
    using enum PelioChannel::ChannelCategory;
    auto nationalChannels = inCategory(national);
    auto specialtyChannels = inCategory(specialty);
    auto regionalChannels = inCategory(regional);

    std::vector<kestrum::MenuSection<PelioChannel>> sections;
    // nullopt leaves the section without a title. The emptiness test comes before the move, which
    // gives the vector's contents away.
    if (!nationalChannels.empty()) sections.push_back({std::nullopt, std::move(nationalChannels)});
    if (!specialtyChannels.empty()) {
        sections.push_back(
            {kestrum::localizedString("specialty_stations"), std::move(specialtyChannels)});
    }
    if (!regionalChannels.empty()) {
        sections.push_back(
            {kestrum::localizedString("regional_stations"), std::move(regionalChannels)});
    }
    return sections;
}

}  // namespace pelio
