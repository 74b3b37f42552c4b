// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_stream_title.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrum::linux {
namespace {

// An mpv "metadata" map with string values (or a number where the value is null).
struct MetadataMap {
    // Points the node at this object's own strings and vectors, so the object must not be copied
    // or moved while the node is in use. The values are not copied: their text has to outlive the
    // map, as string literals do.
    explicit MetadataMap(std::vector<std::pair<std::string, const char*>> entries)
        : entries_(std::move(entries)) {
        // Bound by reference because key.data() must point into entries_; a copy's buffer would be
        // gone after each turn of the loop.
        for (auto& [key, value] : entries_) {
            keys_.push_back(key.data());
            mpv_node node{};
            if (value) {
                node.format = MPV_FORMAT_STRING;
                node.u.string = const_cast<char*>(value);
            } else {
                node.format = MPV_FORMAT_INT64;
                node.u.int64 = 7;
            }
            values_.push_back(node);
        }
        // The list takes its pointers only now, since keys_ and values_ may reallocate while they
        // grow.
        list_.num = static_cast<int>(entries_.size());
        list_.keys = keys_.data();
        list_.values = values_.data();
        node_.format = MPV_FORMAT_NODE_MAP;
        node_.u.list = &list_;
    }
    const mpv_node& node() const { return node_; }

  private:
    std::vector<std::pair<std::string, const char*>> entries_;
    std::vector<char*> keys_;
    std::vector<mpv_node> values_;
    mpv_node_list list_{};
    mpv_node node_{};
};

TEST(MpvStreamTitle, TakesTheIcyTitleElseAPlainTitle) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, const char*>> entries;
        std::string title;
    };
    // "ICY wins over a tag" puts the plain title first, so taking whichever title comes first
    // would fail. An empty string stands for no title.
    const Case cases[] = {
        {"ICY", {{"icy-name", "Station"}, {"icy-title", "Song"}}, "Song"},
        {"ICY wins over a tag", {{"title", "Tag"}, {"icy-title", "Song"}}, "Song"},
        {"keys in any case", {{"ICY-Title", "Song"}}, "Song"},
        {"timed metadata title", {{"TITLE", "News"}}, "News"},
        {"the station's name is no title", {{"icy-name", "Station"}}, ""},
        {"a value that is no text", {{"icy-title", nullptr}}, ""},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) {
        MetadataMap map(c.entries);
        EXPECT_EQ(streamTitleFromMetadata(map.node()), c.title) << c.what;
    }
    // A node of this format has no list behind it, so the format has to be tested before the
    // entries are read.
    mpv_node none{};
    none.format = MPV_FORMAT_NONE;
    EXPECT_EQ(streamTitleFromMetadata(none), "") << "no metadata yet";
}

}  // namespace
}  // namespace kestrum::linux
