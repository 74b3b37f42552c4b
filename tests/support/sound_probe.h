// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/desktop_env.h"

namespace kestrum::testing {

// Listens at a PrivateSoundServer's sink (its monitor) from construction on, recording
// what every client plays there as the server mixes it, in real time: 16-bit mono at
// 44.1 kHz. Create it while the server lives.
class SoundProbe {
  public:
    static constexpr std::size_t kSampleRate = 44100;
    // Quieter than this (dB below full scale) is silence.
    static constexpr double kSilence = -60;

    SoundProbe();
    ~SoundProbe();
    SoundProbe(const SoundProbe&) = delete;
    SoundProbe& operator=(const SoundProbe&) = delete;

    // Everything heard so far.
    std::vector<std::int16_t> samples() const;
    // The level (RMS, dB below full scale; -120 for digital silence) of each block of
    // what was heard so far.
    std::vector<double> levels(std::chrono::milliseconds block) const;
    // The longest silence between the first and the last sound heard so far.
    std::chrono::milliseconds longestGap() const;

  private:
    TemporaryDirectory directory_;
    std::string file_;
    ChildProcess recorder_;
};

// The RMS level of the samples in dB below full scale; -120 for none or silence.
double rmsLevel(const std::int16_t* samples, std::size_t count);

}  // namespace kestrum::testing
