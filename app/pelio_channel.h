// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pelio {

// The broadcaster's stream server; a channel's address is this text followed directly
// by its stream file.
inline constexpr const char* kStreamBaseAddress = "https://rozhlas.stream/";

struct PelioChannel {
    enum class ChannelCategory { national, specialty, regional };

    std::string id;
    std::string name;
    std::string color;  // RRGGBB
    ChannelCategory category = ChannelCategory::national;
    std::string streamFile;

    std::string streamURL() const { return kStreamBaseAddress + streamFile; }
    bool supportsSeek() const { return true; }
};

}  // namespace pelio
