// SPDX-License-Identifier: GPL-3.0-or-later
// What "Save Last 5 Minutes" saves and under which name; the writing itself is tested
// with real libmpv in tests/playback.
#include <gtest/gtest.h>

#include "core/menu/recent_audio_saver.h"
#include "tests/support/fake_media_engine.h"

namespace kestrum::testing {
namespace {

// Checks two decisions behind saving recent audio: which span of the buffered window is taken, and
// what the file is called. The span cases give a fake player one seekable range and a position,
// then compare the returned start and end; the name cases pass a fixed calendar time and a channel
// name. No audio is read and no file is written.
MediaTime seconds(double value) {
    return mediaTimeMakeWithSeconds(value, 1000);
}

TEST(RecentAudioSaver, SavesUpToWhatWasHeardAtMostFiveMinutes) {
    struct Case {
        const char* name;
        double windowStart, windowEnd, position;
        std::optional<std::pair<double, double>> expected;
    };
    // With the window 100 to 700 and the position 650, the start is 650 - 300 = 350. A position of
    // 40 past a window ending at 30 is cut to 30, and a position at the window's start leaves
    // nothing to save.
    const Case cases[] = {
        {"short window: all of it up to the position", 0, 21, 20, std::pair(0.0, 20.0)},
        {"long window: the last five minutes", 100, 700, 650, std::pair(350.0, 650.0)},
        {"window under ten seconds", 0, 9.5, 9, std::nullopt},
        {"position past the window", 0, 30, 40, std::pair(0.0, 30.0)},
        {"position at the window's start", 10, 40, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMediaPlayer player("http://127.0.0.1/a.mp3");
        // A range is a start and a duration, so 100 to 700 is given as 100 and 600.
        player.ranges = {{seconds(c.windowStart), seconds(c.windowEnd - c.windowStart)}};
        player.time = seconds(c.position);
        auto span = RecentAudioSaver::spanToSave(player);
        ASSERT_EQ(span.has_value(), c.expected.has_value());
        if (!span) continue;
        EXPECT_NEAR(span->from, c.expected->first, 1e-6);
        EXPECT_NEAR(span->to, c.expected->second, 1e-6);
    }
    FakeMediaPlayer empty("http://127.0.0.1/a.mp3");
    EXPECT_FALSE(RecentAudioSaver::spanToSave(empty)) << "no window at all";
}

TEST(RecentAudioSaver, NamesTheFileAfterTheChannelAndTheMinuteWithinItsFolder) {
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so month 11 is December.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    struct Case {
        std::string channel;
        std::string expected;
    };
    // Slashes and backslashes become dashes and leading dots go: "../../.bashrc" turns into
    // "..-..-.bashrc" and then "-..-.bashrc". Control characters vanish, and a name with nothing
    // usable left falls back to "Radio".
    const Case cases[] = {
        {"Radiožurnál", "Radiožurnál 2026-12-07 09.05.mp3"},
        {"../../.bashrc", "-..-.bashrc 2026-12-07 09.05.mp3"},
        {"AC/DC\\Live", "AC-DC-Live 2026-12-07 09.05.mp3"},
        {".hidden", "hidden 2026-12-07 09.05.mp3"},
        {"Tab\tand\nnewline", "Tabandnewline 2026-12-07 09.05.mp3"},
        {"", "Radio 2026-12-07 09.05.mp3"},
        {"\xff\xfe", "Radio 2026-12-07 09.05.mp3"},
        {std::string(300, 'x'), std::string(120, 'x') + " 2026-12-07 09.05.mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecentAudioSaver::fileName(c.channel, when, "mp3"), c.expected) << c.channel;
    }
}

}  // namespace
}  // namespace kestrum::testing
