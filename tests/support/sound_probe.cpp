// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/sound_probe.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tests/support/live_stream_audio.h"

namespace kestrum::testing {

// Records what a sound server's sink plays and measures it. The constructor starts a recorder that
// keeps writing to a file; samples() rereads that file on each call, levels() cuts the samples
// into blocks measured by rmsLevel(), and longestGap() looks for runs of quiet blocks.
double rmsLevel(const std::int16_t* samples, std::size_t count) {
    if (count == 0) return -120;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double value = samples[i] / 32768.0;
        sum += value * value;
    }
    double rms = std::sqrt(sum / static_cast<double>(count));
    return rms > 1e-6 ? 20 * std::log10(rms) : -120;
}

SoundProbe::SoundProbe() : file_(directory_.path() + "/heard.raw") {
    // The sink is the one PrivateSoundServer sets up ("test"); a short latency keeps the
    // recording close behind what is played.
    recorder_ = ChildProcess({"sh", "-c",
                              "exec parec --device=test.monitor --raw --format=s16le "
                              "--rate=44100 --channels=1 --latency-msec=20 > '" +
                                  file_ + "'"});
    // The wait also ends when the recorder exits, so running() is asked again to tell that from
    // success.
    if (!spinUntil([&] { return !samples().empty() || !recorder_.running(); },
                   std::chrono::seconds(10)) ||
        !recorder_.running()) {
        throw std::runtime_error("the sound probe could not listen at the sound server");
    }
}

SoundProbe::~SoundProbe() = default;

std::vector<std::int16_t> SoundProbe::samples() const {
    return readPcmSamples(file_);
}

std::vector<double> SoundProbe::levels(std::chrono::milliseconds block) const {
    auto heard = samples();
    // Whole samples only: 5 ms gives 220, not 220.5. A block too short for one sample gives 0,
    // with which the loop would never advance; an incomplete last block is left out.
    auto size = static_cast<std::size_t>(kSampleRate * block.count() / 1000);
    std::vector<double> out;
    for (std::size_t at = 0; size > 0 && at + size <= heard.size(); at += size)
        out.push_back(rmsLevel(heard.data() + at, size));
    return out;
}

std::chrono::milliseconds SoundProbe::longestGap() const {
    // Judged in blocks of 5 ms: a tone crosses zero, single samples may be quiet.
    constexpr int kBlockMs = 5;
    auto blocks = levels(std::chrono::milliseconds(kBlockMs));
    auto first = std::find_if(blocks.begin(), blocks.end(), [](double l) { return l > kSilence; });
    auto last = std::find_if(blocks.rbegin(), blocks.rend(), [](double l) { return l > kSilence; });
    int longest = 0, run = 0;
    // last.base() is one past the last sounding block, so trailing quiet is not counted: loud,
    // quiet, quiet, loud, quiet gives 10 ms. Without any sound, first is end() and the result is
    // 0.
    for (auto it = first; it != blocks.end() && it < last.base(); ++it) {
        run = *it > kSilence ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return std::chrono::milliseconds(longest * kBlockMs);
}

}  // namespace kestrum::testing
