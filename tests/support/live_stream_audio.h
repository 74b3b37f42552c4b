// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrum::testing {

// Raw signed 16-bit mono samples from a file, from the given sample on (all there is).
std::vector<std::int16_t> readPcmSamples(const std::string& path, std::size_t fromSample = 0);

// The power of one frequency in the samples (Goertzel), normalised so that a full-scale
// sine of that frequency gives about 0.25 whatever the number of samples.
double tonePower(const std::int16_t* samples, std::size_t count, double frequency,
                 double sampleRate = 44100);

// Of the candidate frequencies, the one with the most power in the samples.
double strongestTone(const std::vector<std::int16_t>& samples,
                     const std::vector<double>& candidates, double sampleRate = 44100);

}  // namespace kestrum::testing
