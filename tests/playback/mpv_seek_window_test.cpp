// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/mpv/mpv_seek_window.h"

namespace kestrum::linux {
namespace {

// A "demuxer-cache-state" node as mpv builds it, with the given seekable ranges.
class CacheState {
  public:
    // Builds the node tree from the inside out: each range becomes a two-entry map, the maps fill
    // an array, and the array sits beside a plain number in the top map. The nodes hold raw
    // pointers into this object's own members, so it has to stay where it was built and outlive
    // every use of node(); a copy or move would still point at the old object.
    explicit CacheState(const std::vector<std::pair<double, double>>& ranges) {
        // Reserving first keeps the push_backs below from reallocating, which would leave the
        // pointers already taken into entryKeys_, entryValues_ and entryLists_ dangling.
        entryKeys_.reserve(ranges.size());
        entryValues_.reserve(ranges.size());
        entryLists_.reserve(ranges.size());
        entries_.reserve(ranges.size());
        for (const auto& [start, end] : ranges) {
            entryKeys_.push_back({const_cast<char*>("start"), const_cast<char*>("end")});
            entryValues_.push_back({double_(start), double_(end)});
            entryLists_.push_back({2, entryValues_.back().data(), entryKeys_.back().data()});
            mpv_node entry{};
            entry.format = MPV_FORMAT_NODE_MAP;
            entry.u.list = &entryLists_.back();
            entries_.push_back(entry);
        }
        // A list that belongs to an array node has no keys, hence the null. entries_.data() is
        // taken only after the loop, when the vector has stopped growing.
        array_ = {static_cast<int>(entries_.size()), entries_.data(), nullptr};
        // A number comes ahead of the ranges, so code that took the first entry without looking at
        // its key would not find them.
        topValues_[0] = double_(12.5);
        topValues_[1].format = MPV_FORMAT_NODE_ARRAY;
        topValues_[1].u.list = &array_;
        top_ = {2, topValues_, topKeys_};
        root_.format = MPV_FORMAT_NODE_MAP;
        root_.u.list = &top_;
    }

    const mpv_node& node() const { return root_; }

  private:
    static mpv_node double_(double value) {
        mpv_node node{};
        node.format = MPV_FORMAT_DOUBLE;
        node.u.double_ = value;
        return node;
    }

    std::vector<std::array<char*, 2>> entryKeys_;
    std::vector<std::array<mpv_node, 2>> entryValues_;
    std::vector<mpv_node_list> entryLists_;
    std::vector<mpv_node> entries_;
    mpv_node_list array_{};
    char* topKeys_[2] = {const_cast<char*>("cache-end"), const_cast<char*>("seekable-ranges")};
    mpv_node topValues_[2]{};
    mpv_node_list top_{};
    mpv_node root_{};
};

TEST(MpvSeekWindow, RangesAreSortedByStartAndMalformedOnesSkipped) {
    // Given out of order, with {150, 120} ending before it starts. Dropping that one and sorting
    // the rest leaves starts of 0, 200 and 300.
    CacheState state({{300, 310}, {0, 100}, {150, 120}, {200, 250}});
    auto ranges = seekableRanges(state.node());
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].start, 0);
    EXPECT_EQ(ranges[1].start, 200);
    EXPECT_EQ(ranges[2].start, 300);
    EXPECT_EQ(ranges[2].end, 310);

    mpv_node notAMap{};
    notAMap.format = MPV_FORMAT_NONE;
    EXPECT_TRUE(seekableRanges(notAMap).empty());
    // The temporary lives until the whole expression ends, so the node it lends is still valid
    // during the call.
    EXPECT_TRUE(seekableRanges(CacheState({}).node()).empty());
}

struct LandingCase {
    const char* name;
    std::vector<CachedRange> ranges;
    double target;
    double expected;
};

TEST(MpvSeekWindow, SeeksLandSafelyInsideTheNearestRange) {
    const std::vector<CachedRange> window = {{10, 70}};
    // In {10, 70} a landing keeps 2 s from the start and 0.1 s from the end, giving 12 and 69.9.
    // {10, 11} is too short for both margins, so its middle is expected, and {-5, 1} would give -3
    // but is held at 0. Between {0, 10} and {20, 30}, 14 is 4 s from the first and 6 s from the
    // second, so it lands at 9.9; 17 is nearer the second and lands at 22.
    const std::vector<LandingCase> cases = {
        {"inside", window, 40, 40},
        {"the start, whose audio is about to go", window, 10, 12},
        {"before the start", window, 0, 12},
        {"minus infinity", window, -INFINITY, 12},
        {"the end, which mpv refuses", window, 70, 69.9},
        {"past the end", window, 100, 69.9},
        {"plus infinity", window, INFINITY, 69.9},
        {"a short window keeps its middle reachable", {{10, 11}}, 0, 10.5},
        {"never negative", {{-5, 1}}, -10, 0},
        {"nearer the earlier range", {{0, 10}, {20, 30}}, 14, 9.9},
        {"nearer the later range", {{0, 10}, {20, 30}}, 17, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(landingPosition(c.target, c.ranges), c.expected);
    }
}

// A paused stream may fill its read-ahead up to 92 % of the limit; then the paused moment
// moves on so that 85 % remains, counted in the stream's own bytes per second.
TEST(MpvSeekWindow, APausedMomentMovesOnOnlyWhenTheReadAheadIsNearlyFull) {
    struct Case {
        const char* name;
        double position, end;
        std::int64_t forward, limit;
        std::optional<double> expected;
    };
    // 910 of 1000 is below 92 % and moves nothing, while 920 is exactly at it and does. There, 50
    // s hold 920 bytes, so the 850 to be kept last about 46.2 s and the moment moves from 10 to
    // about 13.8. When full, 42.5 s are kept and it moves to 17.5. With the position at the end
    // there are no seconds ahead to work out a rate from.
    const Case cases[] = {
        {"room left", 10, 60, 910, 1000, std::nullopt},
        {"nearly full", 10, 60, 920, 1000, 60 - 50 * (0.85 / 0.92)},
        {"full", 10, 60, 1000, 1000, 60 - 50 * 0.85},
        {"no limit known", 10, 60, 1000, 0, std::nullopt},
        {"nothing ahead", 60, 60, 1000, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto moved = pausedPositionToKeep(c.position, c.end, c.forward, c.limit);
        // Stops the test on a mismatch, so that the check below never reads an empty expected
        // value.
        ASSERT_EQ(moved.has_value(), c.expected.has_value());
        if (moved) {
            EXPECT_DOUBLE_EQ(*moved, *c.expected);
        }
    }
}

}  // namespace
}  // namespace kestrum::linux
