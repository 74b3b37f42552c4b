// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/stream_title.h"

#include <optional>
#include <vector>

#include "core/playback/legacy_title_encoding.h"
#include "core/shell/utf8.h"

namespace kestrum {
namespace {

// Turns the raw bytes of a stream title into text for display in three steps: the bytes become
// code points, the code points are filtered into one trimmed line of limited length, and that line
// is written out as UTF-8. Filtering between decoding and encoding lets each decision look at
// neighbouring characters, and a cut can never split a multi-byte sequence.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEllipsis = 0x2026;

// The first pass only settles the encoding, the second decodes. The bytes "Caf" E9 hold a broken
// byte and no multi-byte sequence, so the whole text goes to the single-byte decoder; C3 A9 FF
// holds one valid sequence, so it stays UTF-8 and gives "é" and U+FFFD.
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
        // A zero code becomes U+FFFD here, because the filter would otherwise take it for a
        // control and show a blank.
        for (char32_t code : decodeSingleByteTitle(raw)) text.push_back(code ? code : kReplacement);
        return text;
    }
    for (std::size_t i = 0; i < raw.size();) {
        auto sequence = utf8SequenceAt(raw, i);
        if (sequence) {
            text.push_back(sequence->second);
            i += sequence->first;
            continue;
        }
        // Broken bytes in a row share one mark: "a" FF FE "b" gives three characters. The step is
        // a single byte, so a valid sequence right after a broken byte is still found.
        if (text.empty() || text.back() != kReplacement) text.push_back(kReplacement);
        ++i;
    }
    return text;
}

// Unicode's format characters (category Cf): invisible, yet they steer how the text
// around them shows. Bidirectional overrides make "3pm.exe" read "exe.mp3", zero-width
// ones hide text or split a word that looks whole, tag characters carry hidden text.
bool isFormatCharacter(char32_t code) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range kFormat[] = {{0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
                                        {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
                                        {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},
                                        {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
                                        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
                                        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
                                        {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}};
    for (const auto& range : kFormat) {
        if (code >= range.first && code <= range.last) return true;
    }
    return false;
}

// Skin tone modifiers (U+1F3FB to U+1F3FF) fall inside the second range, so a joiner after a toned
// figure is kept too.
bool isPictograph(char32_t code) {
    return (code >= 0x2600 && code <= 0x27BF) || (code >= 0x1F000 && code <= 0x1FAFF);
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
    const auto decoded = decode(raw);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        char32_t code = decoded[i];
        if (isFormatCharacter(code)) {
            // The joiner inside an emoji sequence (a family, a rainbow flag) only draws
            // its pictographs as one; everywhere else it goes with the others.
            constexpr char32_t kJoiner = 0x200D;
            constexpr char32_t kEmojiStyle = 0xFE0F;
            // The left neighbour is taken from the filtered text, the right one from the
            // unfiltered input: of two joiners in a row the first is dropped and the second kept.
            // U+FE0F counts on the left because it may stand between a pictograph and its joiner.
            bool joinsPictographs = code == kJoiner && !text.empty() &&
                                    (isPictograph(text.back()) || text.back() == kEmojiStyle) &&
                                    i + 1 < decoded.size() && isPictograph(decoded[i + 1]);
            // Dropped before the blank check, so blanks on both sides of a zero-width character
            // still merge into one.
            if (!joinsPictographs) continue;
        }
        if (isBlankOrControl(code)) {
            // Blanks and controls of every kind become a single space between words.
            if (!text.empty() && text.back() != U' ') text.push_back(U' ');
            continue;
        }
        text.push_back(code);
    }
    while (!text.empty() && text.back() == U' ') text.pop_back();
    // The limit counts code points, and 0 means no limit. One place is kept for the ellipsis:
    // "Hello world" cut to 7 becomes "Hello " after the resize, loses its blank and ends as
    // "Hello…".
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
