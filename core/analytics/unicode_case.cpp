// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/analytics/unicode_case.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace kestrum {
namespace {

// A run of uppercase letters whose lowercase forms lie at a fixed distance. In an
// alternating run only every other code point, starting with the first, is uppercase
// (the usual upper/lower pairs of the extended Latin, Greek and Cyrillic blocks).
// Kept in the C library's hands this would depend on which locales a machine has
// installed; a table gives every machine the same answer.
struct CaseRun {
    // Inclusive. In an alternating run this also fixes which code points count as uppercase, since
    // parity is measured from here.
    char32_t first;
    // Inclusive. An alternating run may end on a lowercase letter, as 0x0100 to 0x012F does; the
    // parity test then leaves that letter alone.
    char32_t last;
    // Signed, because some lowercase forms lie below their capitals: 0x0220 with -130 gives
    // 0x019E.
    std::int32_t delta;
    bool alternating;
};

// For stretches where every code point from first to last is uppercase and moves by the same
// distance.
constexpr CaseRun run(char32_t first, char32_t last, std::int32_t delta) {
    return {first, last, delta, false};
}
// The lowercase letter directly follows its capital, so the distance is 1. The range may start on
// an odd code point, as 0x0139 does, so first has to be a capital.
constexpr CaseRun pairs(char32_t first, char32_t last) {
    return {first, last, 1, true};
}
// A run of length one, for letters whose distance their neighbours don't share.
constexpr CaseRun one(char32_t c, std::int32_t delta) {
    return {c, c, delta, false};
}

// Sorted by first code point; runs never overlap.
// clang-format off
constexpr auto caseRuns = std::to_array<CaseRun>({
    // Basic Latin and Latin-1
    run(0x0041, 0x005A, 32), run(0x00C0, 0x00D6, 32), run(0x00D8, 0x00DE, 32),
    // Latin Extended-A
    pairs(0x0100, 0x012F), one(0x0130, 0x0069 - 0x0130), pairs(0x0132, 0x0137),
    pairs(0x0139, 0x0148), pairs(0x014A, 0x0177), one(0x0178, 0x00FF - 0x0178),
    pairs(0x0179, 0x017E),
    // Latin Extended-B
    one(0x0181, 210), pairs(0x0182, 0x0185), one(0x0186, 206), one(0x0187, 1),
    run(0x0189, 0x018A, 205), one(0x018B, 1), one(0x018E, 79), one(0x018F, 202), one(0x0190, 203),
    one(0x0191, 1), one(0x0193, 205), one(0x0194, 207), one(0x0196, 211), one(0x0197, 209),
    one(0x0198, 1), one(0x019C, 211), one(0x019D, 213), one(0x019F, 214), pairs(0x01A0, 0x01A5),
    one(0x01A6, 218), one(0x01A7, 1), one(0x01A9, 218), one(0x01AC, 1), one(0x01AE, 218),
    one(0x01AF, 1), run(0x01B1, 0x01B2, 217), pairs(0x01B3, 0x01B6), one(0x01B7, 219),
    one(0x01B8, 1), one(0x01BC, 1), one(0x01C4, 2), one(0x01C5, 1), one(0x01C7, 2), one(0x01C8, 1),
    one(0x01CA, 2), pairs(0x01CB, 0x01DC), pairs(0x01DE, 0x01EF), one(0x01F1, 2),
    pairs(0x01F2, 0x01F5), one(0x01F6, -97), one(0x01F7, -56), pairs(0x01F8, 0x021F),
    one(0x0220, -130), pairs(0x0222, 0x0233), one(0x023A, 10795), one(0x023B, 1), one(0x023D, -163),
    one(0x023E, 10792), one(0x0241, 1), one(0x0243, -195), one(0x0244, 69), one(0x0245, 71),
    pairs(0x0246, 0x024F),
    // Greek and Coptic
    pairs(0x0370, 0x0373), one(0x0376, 1), one(0x037F, 116), one(0x0386, 38),
    run(0x0388, 0x038A, 37), one(0x038C, 64), run(0x038E, 0x038F, 63), run(0x0391, 0x03A1, 32),
    run(0x03A3, 0x03AB, 32), one(0x03CF, 8), pairs(0x03D8, 0x03EF), one(0x03F4, -60),
    one(0x03F7, 1), one(0x03F9, -7), one(0x03FA, 1), run(0x03FD, 0x03FF, -130),
    // Cyrillic and its supplement
    run(0x0400, 0x040F, 80), run(0x0410, 0x042F, 32), pairs(0x0460, 0x0481), pairs(0x048A, 0x04BF),
    one(0x04C0, 15), pairs(0x04C1, 0x04CE), pairs(0x04D0, 0x052F),
    // Armenian, Georgian, Cherokee
    run(0x0531, 0x0556, 48), run(0x10A0, 0x10C5, 7264), one(0x10C7, 7264), one(0x10CD, 7264),
    run(0x13A0, 0x13EF, 38864), run(0x13F0, 0x13F5, 8), run(0x1C90, 0x1CBA, -3008),
    run(0x1CBD, 0x1CBF, -3008),
    // Latin Extended Additional
    pairs(0x1E00, 0x1E95), one(0x1E9E, 0x00DF - 0x1E9E), pairs(0x1EA0, 0x1EFF),
    // Greek Extended
    run(0x1F08, 0x1F0F, -8), run(0x1F18, 0x1F1D, -8), run(0x1F28, 0x1F2F, -8),
    run(0x1F38, 0x1F3F, -8), run(0x1F48, 0x1F4D, -8), one(0x1F59, -8), one(0x1F5B, -8),
    one(0x1F5D, -8), one(0x1F5F, -8), run(0x1F68, 0x1F6F, -8), run(0x1F88, 0x1F8F, -8),
    run(0x1F98, 0x1F9F, -8), run(0x1FA8, 0x1FAF, -8), run(0x1FB8, 0x1FB9, -8),
    run(0x1FBA, 0x1FBB, -74), one(0x1FBC, -9), run(0x1FC8, 0x1FCB, -86), one(0x1FCC, -9),
    run(0x1FD8, 0x1FD9, -8), run(0x1FDA, 0x1FDB, -100), run(0x1FE8, 0x1FE9, -8),
    run(0x1FEA, 0x1FEB, -112), one(0x1FEC, -7), run(0x1FF8, 0x1FF9, -128),
    run(0x1FFA, 0x1FFB, -126), one(0x1FFC, -9),
    // Letterlike symbols, number forms, enclosed letters
    one(0x2126, 0x03C9 - 0x2126), one(0x212A, 0x006B - 0x212A), one(0x212B, 0x00E5 - 0x212B),
    one(0x2132, 28), run(0x2160, 0x216F, 16), one(0x2183, 1), run(0x24B6, 0x24CF, 26),
    // Glagolitic, Latin Extended-C, Coptic
    run(0x2C00, 0x2C2F, 48), one(0x2C60, 1), one(0x2C62, 0x026B - 0x2C62),
    one(0x2C63, 0x1D7D - 0x2C63), one(0x2C64, 0x027D - 0x2C64), pairs(0x2C67, 0x2C6C),
    one(0x2C6D, 0x0251 - 0x2C6D), one(0x2C6E, 0x0271 - 0x2C6E), one(0x2C6F, 0x0250 - 0x2C6F),
    one(0x2C70, 0x0252 - 0x2C70), one(0x2C72, 1), one(0x2C75, 1), run(0x2C7E, 0x2C7F, -10815),
    pairs(0x2C80, 0x2CE3), pairs(0x2CEB, 0x2CEE), one(0x2CF2, 1),
    // Cyrillic Extended-B, Latin Extended-D
    pairs(0xA640, 0xA66D), pairs(0xA680, 0xA69B), pairs(0xA722, 0xA72F), pairs(0xA732, 0xA76F),
    pairs(0xA779, 0xA77C), one(0xA77D, 0x1D79 - 0xA77D), pairs(0xA77E, 0xA787), one(0xA78B, 1),
    one(0xA78D, 0x0265 - 0xA78D), pairs(0xA790, 0xA793), pairs(0xA796, 0xA7A9),
    pairs(0xA7B4, 0xA7C3),
    // Fullwidth Latin
    run(0xFF21, 0xFF3A, 32),
    // Deseret, Osage, Old Hungarian, Warang Citi, Medefaidrin, Adlam
    run(0x10400, 0x10427, 40), run(0x104B0, 0x104D3, 40), run(0x10C80, 0x10CB2, 64),
    run(0x118A0, 0x118BF, 32), run(0x16E40, 0x16E5F, 32), run(0x1E900, 0x1E921, 34),
});
// clang-format on

static_assert(std::is_sorted(caseRuns.begin(), caseRuns.end(),
                             [](const CaseRun& a, const CaseRun& b) { return a.last < b.first; }));

struct Decoded {
    char32_t codePoint;
    // Bytes the sequence takes up in the text, 1 to 4; the caller advances by this much.
    std::size_t length;
};

// One well-formed UTF-8 sequence (no overlong forms, no surrogates), or nothing.
std::optional<Decoded> decode(std::string_view text, std::size_t at) {
    // Reads relative to at without a bounds check, so at must lie inside the text. The cast
    // matters where char is signed: a byte such as 0xC4 would otherwise be negative and fail the
    // range tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t c;
    if (lead < 0x80) return Decoded{lead, 1};
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        // Reached by a continuation byte with no lead before it (0x80 to 0xBF), by 0xC0 and 0xC1,
        // and by 0xF5 upwards, which would exceed 0x10FFFF.
        return std::nullopt;
    }
    // Must come before the loop, which would otherwise read past the end when the text stops in
    // mid-sequence.
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits. For C4 8C the lead leaves 0x04, and (0x04 << 6) |
        // 0x0C is 0x010C, "Č".
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length: the lowest code point that needs that many bytes. The lead byte alone
    // doesn't rule out every bad form: E0 80 80 decodes to 0, below 0x800, and F4 90 80 80 to
    // 0x110000, above the Unicode limit.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return Decoded{c, length};
}

// Appends c in the shortest form and checks nothing, so c must be a valid code point. 0x010D
// becomes C4 8D: 0xC0 | 4, then 0x80 | 0x0D.
void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

char32_t lowercaseCodePoint(char32_t c) {
    // Finds the first run that starts after c. As the runs are sorted and don't overlap, the one
    // before it is the only run that can contain c.
    auto found = std::upper_bound(caseRuns.begin(), caseRuns.end(), c,
                                  [](char32_t value, const CaseRun& r) { return value < r.first; });
    if (found == caseRuns.begin()) return c;
    const CaseRun& r = *(found - 1);
    // c may fall in a gap between runs: 0x00D7 selects the run ending at 0x00D6 and is returned
    // unchanged.
    if (c > r.last) return c;
    // An odd distance from first marks the lowercase half of a pair: 0x010D is 13 past 0x0100 and
    // stays, while 0x010C is 12 past and becomes 0x010D.
    if (r.alternating && (c - r.first) % 2 != 0) return c;
    // Added as signed numbers because delta can be negative; c is at most 0x1E921 here, so the
    // conversion cannot overflow.
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

// Maps each code point without looking at its neighbours, so a capital sigma becomes "σ" even at
// the end of a word.
std::string lowercasedUTF8(std::string_view text) {
    std::string out;
    // Only an estimate, since the length in bytes can change: 0x023A grows from two bytes to three
    // as 0x2C65, and 0x212A shrinks from three to one as "k".
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (auto decoded = decode(text, at)) {
            encode(lowercaseCodePoint(decoded->codePoint), out);
            at += decoded->length;
        } else {
            // Only one byte is passed over, so decoding resumes right after it: in C4 41 the stray
            // C4 is kept and the "A" behind it still becomes "a". Each pass advances by at least
            // one byte, so the loop ends.
            out += text[at];
            ++at;
        }
    }
    return out;
}

}  // namespace kestrum
