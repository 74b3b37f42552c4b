// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrum {

// Titles longer than this (in characters) end in "…": a menu line or a tooltip of a
// whole paragraph helps nobody, and stations do send those.
inline constexpr std::size_t kStreamTitleMaxCharacters = 120;

// What a station says is on air, as it may be shown: valid UTF-8 on one line. Stations
// send bytes in whatever encoding their software uses. Text without a single valid
// multi-byte UTF-8 sequence but with bytes above 0x7F is taken as Windows-1250 or -1252
// (legacy_title_encoding.h); text that is mostly UTF-8 keeps its valid parts and gets
// U+FFFD for each broken run. Format characters (bidirectional overrides, zero-width
// characters) are dropped, so a station cannot make its title show other than it reads.
// Control characters and runs of blanks become one space, the ends are trimmed, and the
// result is cut to maxCharacters with "…".
std::string repairedStreamTitle(std::string_view raw,
                                std::size_t maxCharacters = kStreamTitleMaxCharacters);

}  // namespace kestrum
