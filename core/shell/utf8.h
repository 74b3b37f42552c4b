// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrum {

// The length and code point of the well-formed UTF-8 sequence that starts at the byte
// offset; none when the bytes there are no such sequence (overlong forms, surrogates and
// anything beyond U+10FFFF included). The offset must be inside the text.
std::optional<std::pair<std::size_t, char32_t>> utf8SequenceAt(std::string_view text,
                                                               std::size_t offset);

}  // namespace kestrum
