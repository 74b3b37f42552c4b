// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/live_stream_audio.h"

#include <cmath>
#include <fstream>

namespace kestrum::testing {

// Reads recorded PCM and finds which of a few known pitches it holds: strongestTone runs tonePower
// over the whole sample block for each candidate and compares the results. The reading loop also
// takes the short last block, where read fails but gcount is above zero. An odd trailing byte is
// dropped, and a missing file or a start past the end gives an empty vector.
std::vector<std::int16_t> readPcmSamples(const std::string& path, std::size_t fromSample) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(fromSample * sizeof(std::int16_t)));
    std::vector<std::int16_t> samples;
    std::int16_t buffer[4096];
    while (file.read(reinterpret_cast<char*>(buffer), sizeof buffer) || file.gcount() > 0) {
        auto count = static_cast<std::size_t>(file.gcount()) / sizeof(std::int16_t);
        samples.insert(samples.end(), buffer, buffer + count);
    }
    return samples;
}

double tonePower(const std::int16_t* samples, std::size_t count, double frequency,
                 double sampleRate) {
    if (count == 0) return 0;
    double coefficient = 2 * std::cos(2 * M_PI * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double current = samples[i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // The last two filter states give the squared magnitude, about N/2 squared for a full-scale
    // sine; dividing by N squared leaves 0.25.
    double power = previous * previous + beforePrevious * beforePrevious -
                   coefficient * previous * beforePrevious;
    return power / (static_cast<double>(count) * static_cast<double>(count));
}

double strongestTone(const std::vector<std::int16_t>& samples,
                     const std::vector<double>& candidates, double sampleRate) {
    // Starting below zero lets the first candidate win even in silence; ties keep the earlier one,
    // and no candidates give 0.
    double best = 0, bestPower = -1;
    for (double frequency : candidates) {
        double power = tonePower(samples.data(), samples.size(), frequency, sampleRate);
        if (power > bestPower) {
            best = frequency;
            bestPower = power;
        }
    }
    return best;
}

}  // namespace kestrum::testing
