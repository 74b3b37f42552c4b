#include "core/playback/media_time.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace kestrum {
namespace {

constexpr std::int32_t kMaxTimescale = std::numeric_limits<std::int32_t>::max();

int sign(std::int64_t v) { return (v > 0) - (v < 0); }

}  // namespace

double MediaTime::seconds() const {
    if (!isValid()) return std::nan("");
    if (flags & positiveInfinity) return std::numeric_limits<double>::infinity();
    if (flags & negativeInfinity) return -std::numeric_limits<double>::infinity();
    if (flags & indefinite || timescale == 0) return std::nan("");
    return static_cast<double>(value) / timescale;
}

MediaTime mediaTimeZero() { return MediaTime{0, 1, MediaTime::valid, 0}; }

MediaTime mediaTimePositiveInfinity() {
    return MediaTime{0, 0, MediaTime::valid | MediaTime::positiveInfinity, 0};
}

MediaTime mediaTimeInvalid() { return MediaTime{}; }

MediaTime mediaTimeMakeWithSeconds(double seconds, std::int32_t preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) return mediaTimeInvalid();
    if (std::isinf(seconds)) {
        return seconds > 0 ? mediaTimePositiveInfinity()
                           : MediaTime{0, 0, MediaTime::valid | MediaTime::negativeInfinity, 0};
    }
    double scaled = std::round(seconds * preferredTimescale);
    MediaTime time{static_cast<std::int64_t>(scaled), preferredTimescale, MediaTime::valid, 0};
    if (scaled != seconds * preferredTimescale) time.flags |= MediaTime::hasBeenRounded;
    return time;
}

MediaTime mediaTimeAdd(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return mediaTimeInvalid();
    bool aPos = a.flags & MediaTime::positiveInfinity, bPos = b.flags & MediaTime::positiveInfinity;
    bool aNeg = a.flags & MediaTime::negativeInfinity, bNeg = b.flags & MediaTime::negativeInfinity;
    if ((aPos && bNeg) || (aNeg && bPos) || (a.flags & MediaTime::indefinite) ||
        (b.flags & MediaTime::indefinite)) {
        return MediaTime{0, 0, MediaTime::valid | MediaTime::indefinite, 0};
    }
    if (aPos || bPos) return mediaTimePositiveInfinity();
    if (aNeg || bNeg) return MediaTime{0, 0, MediaTime::valid | MediaTime::negativeInfinity, 0};
    if (a.epoch != b.epoch) return mediaTimeInvalid();
    if (a.timescale == b.timescale) {
        MediaTime sum{a.value + b.value, a.timescale, MediaTime::valid, a.epoch};
        sum.flags |= (a.flags | b.flags) & MediaTime::hasBeenRounded;
        return sum;
    }
    // A common timescale: the least common multiple when it fits, else the larger one (rounded).
    std::int64_t lcm = std::lcm<std::int64_t>(a.timescale, b.timescale);
    if (lcm <= kMaxTimescale) {
        std::int64_t av = a.value * (lcm / a.timescale);
        std::int64_t bv = b.value * (lcm / b.timescale);
        MediaTime sum{av + bv, static_cast<std::int32_t>(lcm), MediaTime::valid, a.epoch};
        sum.flags |= (a.flags | b.flags) & MediaTime::hasBeenRounded;
        return sum;
    }
    std::int32_t scale = std::max(a.timescale, b.timescale);
    double total = a.seconds() + b.seconds();
    MediaTime sum = mediaTimeMakeWithSeconds(total, scale);
    sum.epoch = a.epoch;
    sum.flags |= MediaTime::hasBeenRounded;
    return sum;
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
    if (ra != rb || ra != 1) return sign(ra - rb);
    if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
    if (a.timescale == b.timescale) return sign(a.value - b.value);
    // Cross-multiply in 128 bits so large values cannot overflow.
    __int128 left = static_cast<__int128>(a.value) * b.timescale;
    __int128 right = static_cast<__int128>(b.value) * a.timescale;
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
