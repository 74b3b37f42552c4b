// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/legacy_title_encoding.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace kestrum {
namespace {

// Each code page's characters for 0x80..0xFF; 0 where it defines none.
constexpr char32_t kWindows1252[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

constexpr char32_t kWindows1250[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The letters beyond ASCII that a language writes, and where its accents may stand.
// Italian puts them on a word's last vowel only ("più", "città"), Spanish and
// Portuguese on one vowel of a word; Czech words have several anywhere, so their
// Windows-1252 readings ("dìdeèkùv" for "dědečkův", "otvírání") are no such words.
struct Alphabet {
    std::u32string_view letters;
    bool accentsEndWords = false;
    int maxAccents = 0;  // 0: any number
};

constexpr Alphabet kWesternAlphabets[] = {
    {U"äöüßÄÖÜ"},                               // German
    {U"àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ"},      // French
    {U"àèéìíîòóùúÀÈÉÌÍÎÒÓÙÚ", true},            // Italian
    {U"áéíóúñüÁÉÍÓÚÑÜ", false, 1},              // Spanish
    {U"áâãàçéêíóôõúüÁÂÃÀÇÉÊÍÓÔÕÚÜ", false, 1},  // Portuguese
    {U"éèëïöüÉÈËÏÖÜ"},                          // Dutch
    {U"æøåéÆØÅÉ"},                              // Danish, Norwegian
    {U"åäöéÅÄÖÉ"},                              // Swedish, Finnish
};

constexpr Alphabet kCentralAlphabets[] = {
    {U"áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ"},      // Czech
    {U"áäčďéíĺľňóôŕšťúýžÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ"},  // Slovak
    {U"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"},                  // Polish
    {U"áéíóöőúüűÁÉÍÓÖŐÚÜŰ"},                  // Hungarian
    {U"čćđšžČĆĐŠŽ"},                          // Slovene, Croatian
    {U"ăâîşţĂÂÎŞŢ"},                          // Romanian
    {U"äöüßÄÖÜ"},                             // German
};

bool isAsciiLetter(char32_t code) {
    return (code >= U'a' && code <= U'z') || (code >= U'A' && code <= U'Z');
}

// Latin letters: ASCII and the accented ones of Latin-1 and Latin Extended-A and -B.
bool isLetter(char32_t code) {
    return isAsciiLetter(code) || (code >= 0xC0 && code <= 0x24F && code != 0xD7 && code != 0xF7);
}

bool isGraveVowel(char32_t code) {
    return std::u32string_view(U"àèìòùÀÈÌÒÙ").find(code) != std::u32string_view::npos;
}

// A vowel with an acute, grave or circumflex accent: the stress marks.
bool isAccentedVowel(char32_t code) {
    return std::u32string_view(U"áéíóúàèìòùâêîôûÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛ").find(code) !=
           std::u32string_view::npos;
}

bool wordFits(std::u32string_view word, const Alphabet& alphabet) {
    int accents = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (isAsciiLetter(word[i])) continue;
        if (alphabet.letters.find(word[i]) == std::u32string_view::npos) return false;
        if (alphabet.accentsEndWords && i + 1 != word.size()) return false;
        if (isAccentedVowel(word[i])) ++accents;
    }
    return alphabet.maxAccents == 0 || accents <= alphabet.maxAccents;
}

template <std::size_t N>
bool wordFitsAny(std::u32string_view word, const Alphabet (&alphabets)[N]) {
    for (const auto& alphabet : alphabets) {
        if (wordFits(word, alphabet)) return true;
    }
    return false;
}

// Whether every word of the reading is a word one of the languages could write. No
// Western word but a lone "à" or "È" starts with a grave accent, while Czech words
// start with "č" ("Čechomor"), which Windows-1252 reads as "è".
template <std::size_t N>
bool readsAsWords(const std::vector<char32_t>& text, const Alphabet (&alphabets)[N], bool western) {
    for (std::size_t start = 0; start < text.size();) {
        if (text[start] == 0) return false;
        if (!isLetter(text[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < text.size() && isLetter(text[end])) ++end;
        std::u32string_view word(text.data() + start, end - start);
        if (western && word.size() > 1 && isGraveVowel(word.front())) return false;
        if (!wordFitsAny(word, alphabets)) return false;
        start = end;
    }
    return true;
}

std::vector<char32_t> decodeWith(std::string_view raw, const char32_t (&high)[128]) {
    std::vector<char32_t> text;
    text.reserve(raw.size());
    for (char c : raw) {
        auto byte = static_cast<std::uint8_t>(c);
        text.push_back(byte < 0x80 ? byte : high[byte - 0x80]);
    }
    return text;
}

}  // namespace

std::vector<char32_t> decodeSingleByteTitle(std::string_view raw) {
    auto western = decodeWith(raw, kWindows1252);
    auto central = decodeWith(raw, kWindows1250);
    if (central != western && readsAsWords(central, kCentralAlphabets, false) &&
        !readsAsWords(western, kWesternAlphabets, true)) {
        return central;
    }
    return western;
}

}  // namespace kestrum
