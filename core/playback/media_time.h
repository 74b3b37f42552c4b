// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace kestrum {

// A rational time, value / timescale seconds, with validity flags and an epoch,
// compared and added exactly like the media framework the player was first written for.
struct MediaTime {
    enum Flags : std::uint32_t {
        valid = 1u << 0,
        hasBeenRounded = 1u << 1,
        positiveInfinity = 1u << 2,
        negativeInfinity = 1u << 3,
        indefinite = 1u << 4,
    };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    bool isValid() const { return (flags & valid) != 0; }
    bool isNumeric() const {
        return isValid() && (flags & (positiveInfinity | negativeInfinity | indefinite)) == 0;
    }
    double seconds() const;
};

struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;
};

inline constexpr std::int32_t kPreferredSkipTimescale = 600;

MediaTime mediaTimeZero();
MediaTime mediaTimePositiveInfinity();
MediaTime mediaTimeInvalid();
MediaTime mediaTimeMakeWithSeconds(double seconds, std::int32_t preferredTimescale);
MediaTime mediaTimeAdd(const MediaTime& a, const MediaTime& b);
// -1, 0 or 1. Invalid times sort after valid ones and are equal to each other.
int mediaTimeCompare(const MediaTime& a, const MediaTime& b);
MediaTime mediaTimeRangeGetEnd(const MediaTimeRange& range);

// Pins a time into a range, both bounds inclusive; a time inside is returned unchanged.
MediaTime cmTimeClamp(const MediaTime& time, const MediaTimeRange& range);

}  // namespace kestrum
