// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/media_time.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace kestrum {
namespace {

using Wide = __int128;

constexpr std::int32_t kMaxTimescale = std::numeric_limits<std::int32_t>::max();
constexpr Wide kMaxValue = std::numeric_limits<std::int64_t>::max();
constexpr Wide kMinValue = std::numeric_limits<std::int64_t>::min();

MediaTime negativeInfinity() {
    return MediaTime{0, 0, MediaTime::valid | MediaTime::negativeInfinity, 0};
}

MediaTime indefinite() {
    return MediaTime{0, 0, MediaTime::valid | MediaTime::indefinite, 0};
}

// numerator / denominator rounded half away from zero; denominator > 0.
Wide divideRounded(Wide numerator, Wide denominator, bool& rounded) {
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder != 0) {
        rounded = true;
        Wide twice = remainder < 0 ? -2 * remainder : 2 * remainder;
        if (twice >= denominator) quotient += numerator < 0 ? -1 : 1;
    }
    return quotient;
}

// The time numerator / denominator seconds on the given timescale. When the value does
// not fit, the timescale is halved until it does; a value too large even for timescale 1
// becomes an infinity of its sign.
MediaTime fromRational(Wide numerator, Wide denominator, std::int32_t timescale, std::int64_t epoch,
                       bool rounded) {
    for (;;) {
        Wide value = divideRounded(numerator * timescale, denominator, rounded);
        if (value >= kMinValue && value <= kMaxValue) {
            MediaTime time{static_cast<std::int64_t>(value), timescale, MediaTime::valid, epoch};
            if (rounded) time.flags |= MediaTime::hasBeenRounded;
            return time;
        }
        if (timescale == 1) return numerator < 0 ? negativeInfinity() : mediaTimePositiveInfinity();
        timescale /= 2;
    }
}

}  // namespace

double MediaTime::seconds() const {
    if (!isValid()) return std::nan("");
    if (flags & positiveInfinity) return std::numeric_limits<double>::infinity();
    if (flags & negativeInfinity) return -std::numeric_limits<double>::infinity();
    if (flags & indefinite || timescale <= 0) return std::nan("");
    return static_cast<double>(value) / timescale;
}

MediaTime mediaTimeZero() {
    return MediaTime{0, 1, MediaTime::valid, 0};
}

MediaTime mediaTimePositiveInfinity() {
    return MediaTime{0, 0, MediaTime::valid | MediaTime::positiveInfinity, 0};
}

MediaTime mediaTimeInvalid() {
    return MediaTime{};
}

MediaTime mediaTimeMakeWithSeconds(double seconds, std::int32_t preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) return mediaTimeInvalid();
    if (std::isinf(seconds)) return seconds > 0 ? mediaTimePositiveInfinity() : negativeInfinity();
    // Halve the timescale until the value fits: a plain cast of an out-of-range double
    // is undefined, and the time must keep its sign and rough size.
    std::int32_t timescale = preferredTimescale;
    for (;;) {
        double scaled = std::round(seconds * timescale);
        if (scaled > -9.2e18 && scaled < 9.2e18) {
            MediaTime time{static_cast<std::int64_t>(scaled), timescale, MediaTime::valid, 0};
            if (scaled != seconds * timescale) time.flags |= MediaTime::hasBeenRounded;
            return time;
        }
        if (timescale == 1) return seconds > 0 ? mediaTimePositiveInfinity() : negativeInfinity();
        timescale /= 2;
    }
}

MediaTime mediaTimeAdd(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return mediaTimeInvalid();
    bool aPos = a.flags & MediaTime::positiveInfinity, bPos = b.flags & MediaTime::positiveInfinity;
    bool aNeg = a.flags & MediaTime::negativeInfinity, bNeg = b.flags & MediaTime::negativeInfinity;
    // Infinities win over indefinite operands; opposite infinities cancel into indefinite.
    if ((aPos && bNeg) || (aNeg && bPos)) return indefinite();
    if (aPos || bPos) return mediaTimePositiveInfinity();
    if (aNeg || bNeg) return negativeInfinity();
    if ((a.flags & MediaTime::indefinite) || (b.flags & MediaTime::indefinite)) return indefinite();
    if (a.epoch != b.epoch || a.timescale <= 0 || b.timescale <= 0) return mediaTimeInvalid();

    bool rounded = ((a.flags | b.flags) & MediaTime::hasBeenRounded) != 0;
    // The exact sum as a fraction, then put on the result's timescale: the common one when
    // it fits, else the largest there is. 128 bits hold every intermediate product.
    Wide numerator =
        static_cast<Wide>(a.value) * b.timescale + static_cast<Wide>(b.value) * a.timescale;
    Wide denominator = static_cast<Wide>(a.timescale) * b.timescale;
    std::int64_t lcm = std::lcm<std::int64_t>(a.timescale, b.timescale);
    std::int32_t timescale = lcm <= kMaxTimescale ? static_cast<std::int32_t>(lcm) : kMaxTimescale;
    return fromRational(numerator, denominator, timescale, a.epoch, rounded);
}

int mediaTimeCompare(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) {
        if (!a.isValid() && !b.isValid()) return 0;
        return a.isValid() ? -1 : 1;  // invalid sorts last
    }
    auto rank = [](const MediaTime& t) {
        if (t.flags & MediaTime::negativeInfinity) return 0;
        if (t.flags & MediaTime::positiveInfinity) return 2;
        if (t.flags & MediaTime::indefinite) return 3;
        return 1;
    };
    int ra = rank(a), rb = rank(b);
    if (ra != rb || ra != 1) return (ra > rb) - (ra < rb);
    if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
    // Compare without subtracting: a difference of two 64-bit values can overflow. Cross
    // products are taken in 128 bits for the same reason.
    if (a.timescale == b.timescale) return (a.value > b.value) - (a.value < b.value);
    Wide left = static_cast<Wide>(a.value) * b.timescale;
    Wide right = static_cast<Wide>(b.value) * a.timescale;
    return (left > right) - (left < right);
}

MediaTime mediaTimeRangeGetEnd(const MediaTimeRange& range) {
    return mediaTimeAdd(range.start, range.duration);
}

MediaTime cmTimeClamp(const MediaTime& time, const MediaTimeRange& range) {
    MediaTime end = mediaTimeRangeGetEnd(range);
    if (mediaTimeCompare(time, range.start) < 0) return range.start;
    if (mediaTimeCompare(time, end) > 0) return end;
    return time;
}

}  // namespace kestrum
