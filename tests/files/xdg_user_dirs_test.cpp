// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/files/sleep_timer_pace.h"
#include "platform/linux/files/xdg_user_dirs.h"
#include "tests/support/desktop_env.h"
#include "tests/support/scoped_environment.h"

namespace kestrum::linux {
namespace {

using kestrum::testing::ScopedEnvironment;

// Checks how a user's music folder is read from user-dirs.dirs and how the length of a sleep timer
// minute is read from the environment. Single lines go straight to the parser, where an empty path
// means the line does not count; the whole lookup then runs on a real file with a fallback. Both
// parsers are strict, so a value with anything wrong in it is dropped rather than partly used.
TEST(XdgUserDirs, ReadsTheFileFormatAndNothingElse) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // In the fourth case $HOME becomes /home/u, and the two ".." steps climb to /home and then to
    // the root, which leaves /etc. A final slash is kept, as in /srv/music/.
    const Case cases[] = {
        {R"(XDG_MUSIC_DIR="$HOME/Music")", "/home/u/Music"},
        {R"(  XDG_MUSIC_DIR="$HOME/Hudba a zvuky")", "/home/u/Hudba a zvuky"},
        {R"(XDG_MUSIC_DIR="/srv/music/")", "/srv/music/"},
        {R"(XDG_MUSIC_DIR="$HOME/../../etc")", "/etc"},  // where it says, normalised
        {R"(XDG_MUSIC_DIR="$HOME/")", ""},               // the home folder itself: unset
        {R"(XDG_MUSIC_DIR="$HOMEX/Music")", ""},
        {R"(XDG_MUSIC_DIR="Music")", ""},  // relative
        {R"(XDG_MUSIC_DIR=$HOME/Music)", ""},
        {R"(XDG_MUSIC_DIR="$HOME/Mu\"sic")", ""},
        {R"(XDG_MUSIC_DIRS="$HOME/Music")", ""},
        {R"(XDG_VIDEOS_DIR="$HOME/Videos")", ""},
        {R"(# XDG_MUSIC_DIR="$HOME/Music")", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(userDirFromLine(c.line, "XDG_MUSIC_DIR", "/home/u").string(), c.expected)
            << c.line;
    }
}

TEST(XdgUserDirs, TheLastLineWinsAndHomeIsTheFallback) {
    kestrum::testing::TemporaryDirectory config;
    // Points the lookup at an empty temporary folder, so the user-dirs.dirs of whoever runs the
    // test plays no part.
    ScopedEnvironment configHome("XDG_CONFIG_HOME", config.path().c_str());
    ScopedEnvironment home("HOME", "/home/u");
    EXPECT_EQ(xdgUserDir("XDG_MUSIC_DIR", "Music"), "/home/u/Music") << "no file";
    // Both lines are valid, so only their order decides between Old and New.
    std::ofstream(config.path() + "/user-dirs.dirs")
        << "XDG_MUSIC_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/New\"\n";
    EXPECT_EQ(xdgUserDir("XDG_MUSIC_DIR", "Music"), "/home/u/New");
}

TEST(SleepTimerPace, TakesWholeMillisecondsInRange) {
    struct Case {
        const char* value;
        std::optional<long> expected;
    };
    // 99 is too short and 3600001, one millisecond over an hour, too long. "4000ms" shows that
    // trailing text rejects the whole value instead of being cut off.
    const Case cases[] = {{"4000", 4000},       {nullptr, std::nullopt},  {"", std::nullopt},
                          {"99", std::nullopt}, {"4000ms", std::nullopt}, {"3600001", std::nullopt},
                          {"-5", std::nullopt}};
    for (const auto& c : cases) {
        ScopedEnvironment pace(kSleepTimerMinuteVariable, c.value);
        auto minute = sleepTimerMinuteFromEnvironment();
        // The count is wrapped in an optional so that a rejected value and a number go through the
        // same comparison.
        EXPECT_EQ(minute ? std::optional<long>(minute->count()) : std::nullopt, c.expected)
            << (c.value ? c.value : "unset");
    }
}

}  // namespace
}  // namespace kestrum::linux
