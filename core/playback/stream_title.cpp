// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/stream_title.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/shell/utf8.h"

namespace kestrum {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEllipsis = 0x2026;

// Windows-1252's characters for 0x80..0x9F; 0 where it defines none.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::vector<char32_t> decode(std::string_view raw) {
    bool anyInvalid = false;
    bool anyMultibyte = false;
    for (std::size_t i = 0; i < raw.size();) {
        auto sequence = utf8SequenceAt(raw, i);
        if (!sequence) {
            anyInvalid = true;
            ++i;
            continue;
        }
        if (sequence->first > 1) anyMultibyte = true;
        i += sequence->first;
    }
    std::vector<char32_t> text;
    text.reserve(raw.size());
    if (anyInvalid && !anyMultibyte) {
        for (char c : raw) {
            auto byte = static_cast<std::uint8_t>(c);
            char32_t code = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
            text.push_back(code ? code : kReplacement);
        }
        return text;
    }
    for (std::size_t i = 0; i < raw.size();) {
        auto sequence = utf8SequenceAt(raw, i);
        if (sequence) {
            text.push_back(sequence->second);
            i += sequence->first;
            continue;
        }
        if (text.empty() || text.back() != kReplacement) text.push_back(kReplacement);
        ++i;
    }
    return text;
}

bool isBlankOrControl(char32_t code) {
    return code <= 0x20 || code == 0x7F || (code >= 0x80 && code <= 0xA0) || code == 0x2028 ||
           code == 0x2029;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string repairedStreamTitle(std::string_view raw, std::size_t maxCharacters) {
    std::vector<char32_t> text;
    for (char32_t code : decode(raw)) {
        if (isBlankOrControl(code)) {
            // Blanks and controls of every kind become a single space between words.
            if (!text.empty() && text.back() != U' ') text.push_back(U' ');
            continue;
        }
        text.push_back(code);
    }
    while (!text.empty() && text.back() == U' ') text.pop_back();
    if (maxCharacters > 0 && text.size() > maxCharacters) {
        text.resize(maxCharacters - 1);
        while (!text.empty() && text.back() == U' ') text.pop_back();
        text.push_back(kEllipsis);
    }
    std::string out;
    out.reserve(text.size());
    for (char32_t code : text) appendUtf8(out, code);
    return out;
}

}  // namespace kestrum
