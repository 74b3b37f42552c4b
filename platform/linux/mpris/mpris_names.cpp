// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpris/mpris_names.h"

namespace kestrum::linux {
namespace {

// Makes D-Bus names and object paths out of arbitrary text. A track id is built in two steps, a
// prefix from the application id and then the escaped item id. The bus name only swaps unusable
// characters for underscores, so two short names may end up alike.
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string escapeObjectPathElement(std::string_view text) {
    if (text.empty()) return "_";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isAsciiAlnum(c)) {
            out += c;
        } else {
            // Unsigned, so that a byte above 0x7f gives table indexes from 0 to 15. A '-' (0x2d)
            // becomes "_2d".
            auto byte = static_cast<unsigned char>(c);
            out += '_';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

std::string mprisBusName(std::string_view shortName) {
    // A well-known name element holds [A-Za-z0-9_-] and must not start with a digit.
    std::string element;
    for (char c : shortName) element += (isAsciiAlnum(c) || c == '_' || c == '-') ? c : '_';
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) element.insert(0, "_");
    return "org.mpris.MediaPlayer2." + element;
}

std::string mprisTrackPathPrefix(std::string_view applicationId) {
    std::string prefix;
    while (!applicationId.empty()) {
        auto dot = applicationId.find('.');
        auto part = applicationId.substr(0, dot);
        // Empty parts are skipped, as a path may not hold "//": "a..b" gives "/a/b".
        if (!part.empty()) prefix += "/" + escapeObjectPathElement(part);
        if (dot == std::string_view::npos) break;
        applicationId.remove_prefix(dot + 1);
    }
    // "org.mpris.Foo" becomes "/app/org/mpris/Foo/Track", and an empty id "/app/Track".
    if (prefix.empty() || prefix == "/org/mpris" || prefix.starts_with("/org/mpris/")) {
        prefix = "/app" + prefix;
    }
    return prefix + "/Track";
}

std::string mprisTrackId(std::string_view prefix, std::string_view itemId) {
    return std::string(prefix) + "/" + escapeObjectPathElement(itemId);
}

}  // namespace kestrum::linux
