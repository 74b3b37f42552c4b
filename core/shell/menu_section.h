// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrum {

// A group of channels in the menu: without a title the channels stand at the top
// level followed by a separator; with one they sit in a submenu under that title.
template <class Channel>
struct MenuSection {
    std::optional<std::string> title;
    std::vector<Channel> channels;
};

}  // namespace kestrum
