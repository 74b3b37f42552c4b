// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace kestrum {

// The text with every letter that has a simple lowercase form lowercased, Unicode-aware
// ("Č" → "č", "Σ" → "σ", "Ж" → "ж"): the Latin, Greek, Coptic, Cyrillic, Armenian,
// Georgian and Cherokee scripts, fullwidth Latin and a few more. Bytes that are not
// UTF-8 stay as they are.
std::string lowercasedUTF8(std::string_view text);

// The simple lowercase mapping of one code point, or the code point itself.
char32_t lowercaseCodePoint(char32_t c);

}  // namespace kestrum
