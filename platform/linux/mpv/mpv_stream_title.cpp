// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_stream_title.h"

#include <strings.h>

namespace kestrum::linux {
namespace {

// Looks up text in mpv's metadata map without regard to case; the pointer returned belongs to the
// node, so streamTitleFromMetadata copies the text into a string of its own.
const char* stringEntry(const mpv_node& map, const char* key) {
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list) return nullptr;
    const mpv_node_list& list = *map.u.list;
    for (int i = 0; i < list.num; ++i) {
        if (list.keys[i] && strcasecmp(list.keys[i], key) == 0 &&
            list.values[i].format == MPV_FORMAT_STRING && list.values[i].u.string) {
            return list.values[i].u.string;
        }
    }
    return nullptr;
}

}  // namespace

std::string streamTitleFromMetadata(const mpv_node& metadata) {
    // An "icy-title" that is present but empty still wins, as only a null pointer falls through to
    // "title".
    if (const char* icy = stringEntry(metadata, "icy-title")) return icy;
    if (const char* title = stringEntry(metadata, "title")) return title;
    return "";
}

}  // namespace kestrum::linux
