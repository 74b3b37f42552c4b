// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/playback/media_time.h"

namespace kestrum {
namespace {

// Checks the arithmetic of MediaTime, which counts value ticks at timescale ticks per second, so
// 9000 at 600 is 15 s. Flags say whether a time is valid, rounded, infinite or indefinite, and an
// epoch keeps separate timelines apart. Small helpers build the times, and tables of cases drive
// the tests of conversion, addition, ordering and clamping. Results are mostly compared field by
// field, so the timescale and flags of a result count as much as the moment it names.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kMaxTimescale = std::numeric_limits<std::int32_t>::max();

// Sets the valid flag alone, so using it as an expected result also demands that the result is not
// marked as rounded.
MediaTime at(std::int64_t value, std::int32_t timescale) {
    return MediaTime{value, timescale, MediaTime::valid, 0};
}

// For a time that is no number the kind lives in the flags: valid stays set beside it, and value
// and timescale are 0.
MediaTime negativeInfinity() {
    return MediaTime{0, 0, MediaTime::valid | MediaTime::negativeInfinity, 0};
}
MediaTime indefinite() {
    return MediaTime{0, 0, MediaTime::valid | MediaTime::indefinite, 0};
}

// Stricter than mediaTimeCompare, which calls 1/1 and 600/600 equal: here a result on another
// timescale or with a missing rounding flag fails.
void expectSame(const MediaTime& actual, const MediaTime& expected) {
    EXPECT_EQ(actual.value, expected.value);
    EXPECT_EQ(actual.timescale, expected.timescale);
    EXPECT_EQ(actual.flags, expected.flags);
    EXPECT_EQ(actual.epoch, expected.epoch);
}

TEST(MediaTime, Constants) {
    expectSame(mediaTimeZero(), at(0, 1));
    expectSame(mediaTimePositiveInfinity(),
               MediaTime{0, 0, MediaTime::valid | MediaTime::positiveInfinity, 0});
    EXPECT_FALSE(mediaTimeInvalid().isValid());
    EXPECT_TRUE(std::isinf(mediaTimePositiveInfinity().seconds()));
}

struct SecondsCase {
    double seconds;
    std::int32_t timescale;
    MediaTime expected;
};

TEST(MediaTime, MakeWithSeconds) {
    const std::uint32_t rounded = MediaTime::valid | MediaTime::hasBeenRounded;
    // 1/1200 s at 600 is half a tick and becomes 1, while 0.0001 s is 0.06 of a tick and becomes
    // 0. 2e16 s would need 1.2e19 ticks at 600, more than 64 signed bits hold, but 6e18 at 300
    // fits and is exact, so it carries no rounding flag. 1e300 s does not fit even at timescale 1
    // and turns into infinity.
    const std::vector<SecondsCase> cases = {
        {15, 600, at(9000, 600)},
        {-15, 600, at(-9000, 600)},
        {1.5, 600, at(900, 600)},
        // Rounded half away from zero, and said so.
        {1.0 / 1200, 600, MediaTime{1, 600, rounded, 0}},
        {-1.0 / 1200, 600, MediaTime{-1, 600, rounded, 0}},
        {0.0001, 600, MediaTime{0, 600, rounded, 0}},
        // A value too large for the timescale halves the timescale instead of overflowing.
        {2e16, 600, at(6000000000000000000, 300)},
        {1e300, 600, mediaTimePositiveInfinity()},
        {-1e300, 600, negativeInfinity()},
        {INFINITY, 600, mediaTimePositiveInfinity()},
        {NAN, 600, mediaTimeInvalid()},
        {1, 0, mediaTimeInvalid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " s at " << c.timescale);
        expectSame(mediaTimeMakeWithSeconds(c.seconds, c.timescale), c.expected);
    }
}

struct AddCase {
    const char* name;
    MediaTime a;
    MediaTime b;
    MediaTime expected;
};

TEST(MediaTime, Add) {
    const std::uint32_t rounded = MediaTime::valid | MediaTime::hasBeenRounded;
    // 600 and 1000000 meet at 3000000, where the operands are 5000 and 3 ticks. For 100000 and
    // 99991 the common multiple is 9999100000, too big for a 32-bit timescale; on the largest one
    // the sum is about 42951.6 ticks, hence 42952. In the rounded overflow, kMax + 2 is 2^63 + 1
    // ticks at 4, or 2^62 + 0.5 at 2, which rounds up to 2^62 + 1, written here as kMax / 2 + 2.
    const std::vector<AddCase> cases = {
        {"same timescale", at(100, 600), at(-40, 600), at(60, 600)},
        {"common timescale", at(1, 600), at(1, 1000000), at(5003, 3000000)},
        {"rounded operand stays rounded", MediaTime{1, 600, rounded, 0}, at(1, 600),
         MediaTime{2, 600, rounded, 0}},
        // 2^31 - 1 and 2^31 - 2 have a common multiple far beyond a timescale: the result
        // is on the largest timescale, rounded.
        {"largest timescale", at(1, kMaxTimescale), at(1, kMaxTimescale - 1),
         MediaTime{2, kMaxTimescale, rounded, 0}},
        // Here the common multiple is too large although both timescales are small: still
        // the largest timescale, not the larger operand's (which would lose precision).
        {"largest timescale for small ones", at(1, 100000), at(1, 99991),
         MediaTime{42952, kMaxTimescale, rounded, 0}},
        // Values that overflow 64 bits: the timescale is halved until the sum fits.
        {"value overflow", at(kMax, 2), at(kMax, 2), at(kMax, 1)},
        {"value overflow, rounded", at(kMax, 4), at(2, 4), MediaTime{kMax / 2 + 2, 2, rounded, 0}},
        {"overflow past timescale 1", at(kMax, 1), at(kMax, 1), mediaTimePositiveInfinity()},
        {"negative overflow", at(-kMax, 1), at(-kMax, 1), negativeInfinity()},
        {"infinity wins", mediaTimePositiveInfinity(), at(5, 1), mediaTimePositiveInfinity()},
        {"infinity beats indefinite", indefinite(), negativeInfinity(), negativeInfinity()},
        {"opposite infinities", mediaTimePositiveInfinity(), negativeInfinity(), indefinite()},
        {"indefinite", indefinite(), at(5, 1), indefinite()},
        {"invalid", mediaTimeInvalid(), at(5, 1), mediaTimeInvalid()},
        {"other epoch", at(1, 1), MediaTime{1, 1, MediaTime::valid, 1}, mediaTimeInvalid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(mediaTimeAdd(c.a, c.b), c.expected);
        // Swapped operands must give the same result, including which special value wins and
        // whether the sum is marked as rounded.
        expectSame(mediaTimeAdd(c.b, c.a), c.expected);
    }
}

// The position in the table is the expected order, so a new time has to go into its right place.
// The pair kMax at 600 and kMax at 1 catches a comparison that cross-multiplies in 64 bits, where
// the product would overflow.
TEST(MediaTime, CompareOrdersEveryKindOfTime) {
    // Ascending; equal neighbours are grouped.
    const std::vector<std::vector<MediaTime>> ascending = {
        {negativeInfinity()},
        {at(-kMax, 1)},
        {at(-1, 1), at(-600, 600)},
        {at(0, 1), at(0, 600)},
        {at(1, 1000000)},
        {at(1, 600), at(1000000, 600000000)},
        {at(kMax, 600)},
        {at(kMax, 1)},
        {MediaTime{0, 1, MediaTime::valid, 1}},  // a later epoch sorts after
        {mediaTimePositiveInfinity()},
        {indefinite()},
        {mediaTimeInvalid()},
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            // Gives -1, 0 or 1. The loops visit each pair in both directions and each time against
            // itself, so the sign must flip when the arguments are swapped.
            int expected = (i > j) - (i < j);
            for (const auto& a : ascending[i]) {
                for (const auto& b : ascending[j]) {
                    SCOPED_TRACE(::testing::Message() << "group " << i << " vs " << j);
                    EXPECT_EQ(mediaTimeCompare(a, b), expected);
                }
            }
        }
    }
}

TEST(MediaTime, RangeEndIsStartPlusDuration) {
    // The second field is a duration: 1 s plus 30 s is 31 s, which is 18600 ticks at 600.
    expectSame(mediaTimeRangeGetEnd({at(600, 600), at(30, 1)}), at(18600, 600));
}

struct ClampCase {
    const char* name;
    MediaTime time;
    MediaTime expected;
};

TEST(MediaTime, ClampIsInclusiveAndKeepsATimeInsideUnchanged) {
    const MediaTimeRange range{at(10, 1), at(20, 1)};  // 10 s to 30 s
    // A time on a bound equals it but keeps its own form: 6000/600 stays that and does not become
    // 10/1. Only a time outside is replaced by the bound, and then takes the bound's timescale of
    // 1.
    const std::vector<ClampCase> cases = {
        {"inside, own timescale", at(9000, 600), at(9000, 600)},
        {"exactly the start", at(6000, 600), at(6000, 600)},
        {"exactly the end", at(30000000, 1000000), at(30000000, 1000000)},
        {"before", at(5, 1), at(10, 1)},
        {"after", at(31, 1), at(30, 1)},
        {"negative infinity", negativeInfinity(), at(10, 1)},
        {"positive infinity", mediaTimePositiveInfinity(), at(30, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(cmTimeClamp(c.time, range), c.expected);
    }
}

}  // namespace
}  // namespace kestrum
