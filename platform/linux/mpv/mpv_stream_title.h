// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mpv/client.h>

#include <string>

namespace kestrum::linux {

// The stream's title of what is on air in mpv's "metadata" map: the ICY StreamTitle
// ("icy-title"), else a plain "title" (timed ID3 in HLS and the like), as the bytes
// came; "" when there is neither. Keys are matched without regard to case.
std::string streamTitleFromMetadata(const mpv_node& metadata);

}  // namespace kestrum::linux
