// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/utf8.h"

#include <cstdint>

namespace kestrum {

// Decodes one UTF-8 sequence by letting the lead byte fix the length, the first payload bits and
// the smallest code point that length may carry, then folding in six bits per continuation byte;
// with the offset inside the text, nothing past its end is read.
std::optional<std::pair<std::size_t, char32_t>> utf8SequenceAt(std::string_view text,
                                                               std::size_t offset) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t lead = byte(offset);
    if (lead < 0x80) return std::pair<std::size_t, char32_t>{1, lead};
    std::size_t length;
    char32_t code;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - offset < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(offset + k) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(offset + k) & 0x3F);
    }
    // The bytes C0 80 have the right shape but give code 0, below the minimum 0x80, so they are
    // rejected as overlong.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return std::pair{length, code};
}

}  // namespace kestrum
