// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shell/menu_section.h"
#include "tests/support/live_stream_fixture.h"

namespace kestrum::testing {

// A configuration whose channels, on the live-stream fixture, stand in one list at the
// top of the menu.
struct FixtureListConfig {
    using Channel = FixtureChannel;
    std::string appName = "Fixture Radio";
    std::string broadcasterName = "Fixture Broadcasting";
    std::string flagEmoji = "📻";
    std::vector<FixtureChannel> channels;

    std::vector<FixtureChannel> loadChannels() const { return channels; }
    std::vector<MenuSection<FixtureChannel>> menuSections(
        const std::vector<FixtureChannel>& loaded) const {
        return {{std::nullopt, loaded}};
    }
};

}  // namespace kestrum::testing
