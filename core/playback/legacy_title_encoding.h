// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <vector>

namespace kestrum {

// A title in a single-byte code page, as code points. Stations still on such software
// send Windows-1252 in the West and Windows-1250 in Central Europe, and nothing in the
// bytes says which. Windows-1250 is chosen when its reading is words of a
// Central-European language (Czech, Slovak, Polish, Hungarian, ...) while the
// Windows-1252 reading is no Western language's words, as "Dvořák" is and "Dvoøák"
// is not; Windows-1252 (which covers Latin-1's printable range) otherwise, so Western
// titles read as they always did. Bytes the chosen code page leaves undefined are 0.
std::vector<char32_t> decodeSingleByteTitle(std::string_view raw);

}  // namespace kestrum
