// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/history/play_history_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/desktop_env.h"
#include "tests/support/unprivileged.h"

namespace kestrum::linux {
namespace {
namespace fs = std::filesystem;

// Tests the file that keeps the list of played titles, by saving through PlayHistoryFile and
// loading back, or by planting file contents and checking what load makes of them. The fixture
// gives each test its own temporary folder and places the history file one folder deeper, in a
// folder that exists only once write or a save has made it. Where only the choice and order of
// entries matter, the checks compare titles alone. The second argument of save ranks lists by age:
// on one object, a list with a lower number than one already saved leaves the file as it is.
std::vector<std::string> titlesOf(const std::vector<PlayedTitle>& played) {
    std::vector<std::string> out;
    for (const auto& entry : played) out.push_back(entry.title);
    return out;
}

class PlayHistoryFileTest : public ::testing::Test {
  protected:
    // Only names the path; a test that neither writes nor saves starts without the app folder, as
    // on a first run.
    fs::path file() const { return fs::path(folder_.path()) / "app" / "history.json"; }
    // The stream is a temporary that closes at the end of its statement, so the whole text is in
    // the file before the caller loads it.
    void write(const std::string& text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }
    testing::TemporaryDirectory folder_;
};

TEST_F(PlayHistoryFileTest, WhatIsSavedLoadsBackInOrderAndAtMostFifty) {
    PlayHistoryFile history(file());
    EXPECT_TRUE(history.load().empty()) << "no file yet";
    std::vector<PlayedTitle> titles;
    // The times fall by one each turn, so entry 0 is the newest and the last entries are the ones
    // a cut to maxTitles drops.
    for (int i = 0; i < 60; ++i)
        titles.push_back(
            {1765980300 - i, "Song \u2014 \u010cesk\u00fd " + std::to_string(i), "Rádio"});
    ASSERT_TRUE(history.save(titles, 1));
    // The comparison is exact: any group or other permission bit on the saved file fails it.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    auto loaded = history.load();
    ASSERT_EQ(loaded.size(), PlayHistoryFile::maxTitles);
    // Cutting the tail off the expected list shows which entries survive: the front ones, in the
    // order given.
    titles.resize(PlayHistoryFile::maxTitles);
    EXPECT_EQ(loaded, titles);
    EXPECT_TRUE(PlayHistoryFile({}).load().empty()) << "no state folder";
}

TEST_F(PlayHistoryFileTest, DamagedFilesGiveWhatIsSoundAndNeverMore) {
    const std::string good = R"({"heardAt": 1765980300, "title": "Good", "channel": "A"})";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> titles;
    };
    std::string many = R"({"titles": [)";
    // Eighty copies of one sound entry, with a comma before each but the first, so the text is
    // valid and only the number of entries is too high.
    for (int i = 0; i < 80; ++i) many += (i ? "," : "") + good;
    many += "]}";
    // Text refused as a whole gives no titles even where a sound entry stands in it, while a
    // well-formed list loses just its bad entries. Bad are times that are text, negative,
    // fractional or too large for 64 bits, titles that are empty, too long or not text, and a
    // missing channel; an unknown extra member does no harm. The oversized case pads with
    // maxFileBytes characters, so the text around the padding takes it over the limit.
    const Case cases[] = {
        {"not JSON", "{\"titles\": [", {}},
        {"not an object", "[" + good + "]", {}},
        {"no list", R"({"titles": {"a": 1}})", {}},
        {"not UTF-8",
         "{\"titles\": [{\"heardAt\": 1, \"title\": \"\xff\", \"channel\": \"A\"}]}",
         {}},
        {"nested too deep", R"({"titles": [[[[[[[[[]]]]]]]]]})", {}},
        {"larger than allowed",
         R"({"titles": [)" + good + R"(], "pad": ")" +
             std::string(PlayHistoryFile::maxFileBytes, 'x') + "\"}",
         {}},
        {"bad entries dropped one by one",
         R"({"titles": [)" + good +
             R"(, 7, {"heardAt": "noon", "title": "T", "channel": "A"},
             {"heardAt": -5, "title": "T", "channel": "A"},
             {"heardAt": 99999999999999999999, "title": "T", "channel": "A"},
             {"heardAt": 1.5, "title": "T", "channel": "A"},
             {"heardAt": 1, "title": "", "channel": "A"},
             {"heardAt": 1, "title": "T"},
             {"heardAt": 1, "title": ")" +
             std::string(PlayHistoryFile::maxTextBytes + 1, 'x') + R"(", "channel": "A"},
             {"heardAt": 1, "title": ["T"], "channel": "A"},
             {"heardAt": 1, "title": "Also Good", "channel": "B", "extra": true}]})",
         {"Good", "Also Good"}},
        {"too many", many, std::vector<std::string>(PlayHistoryFile::maxTitles, "Good")},
    };
    PlayHistoryFile history(file());
    // One object serves all the cases, so load has to go by the file as it is now and not by an
    // earlier result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        EXPECT_EQ(titlesOf(history.load()), c.titles);
    }
    fs::remove(file());
    // On Linux a folder can be opened for reading and only the read itself fails, so a check of
    // the open alone would not catch this.
    fs::create_directories(file());
    EXPECT_TRUE(history.load().empty()) << "a folder in its place";
}

TEST_F(PlayHistoryFileTest, ASaveThatCannotBeWrittenSaysSo) {
    // A file where the application's folder belongs: refused even for root.
    std::ofstream(fs::path(folder_.path()) / "app") << "not a folder";
    PlayHistoryFile history(file());
    EXPECT_FALSE(history.save({{1, "Song", "A"}}, 1));
    // A path that leads through a plain file cannot exist, and load answers it like a missing
    // file.
    EXPECT_TRUE(history.load().empty());
}

// A file that gave no titles is not lost to the next save: it is kept beside the new one
// first, once, and one that cannot even be read (mode 000) too.
TEST_F(PlayHistoryFileTest, AFileThatGaveNoTitlesIsKeptBeforeItIsReplaced) {
    struct Case {
        const char* what;
        std::string text;
        // The one case that sets this has a valid, empty list as its text, so it is the file's
        // mode and not its content that makes it count as unread.
        bool unreadable = false;
    };
    const Case cases[] = {
        {"not JSON", "{\"titles\": [{\"heardAt\": 1, \"title\": \"T\", \"cha"},
        {"no list", R"({"titles": "yes"})"},
        {"larger than allowed",
         R"({"titles": [], "pad": ")" + std::string(PlayHistoryFile::maxFileBytes, 'x') + "\"}"},
        {"unreadable", R"({"titles": []})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies kept by the case before lie in this folder too; without clearing it the count of
        // one below would not hold.
        fs::remove_all(file().parent_path());
        write(c.text);
        if (c.unreadable) fs::permissions(file(), fs::perms::none);
        // The first save has to set the old file aside and the second must not do so again. The
        // results are folded into one string, so one check serves both ways of running this.
        auto loadAndSave = [&] {
            PlayHistoryFile history(file());
            std::string outcome = history.load().empty() ? "none read" : "read";
            outcome += history.save({{1, "New", "A"}}, 1) ? ", saved" : ", refused";
            outcome += history.save({{2, "Newer", "A"}}, 2) ? ", saved" : ", refused";
            return outcome;
        };
        // Permissions bind only for an unprivileged user.
        std::string outcome =
            c.unreadable ? testing::runUnprivileged(loadAndSave, {folder_.path()}) : loadAndSave();
        EXPECT_EQ(outcome, "none read, saved, saved");
        fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(titlesOf(PlayHistoryFile(file()).load()), std::vector<std::string>{"Newer"});
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(file().parent_path()))
            if (entry.path().filename().string().rfind("history.json.invalid-", 0) == 0)
                kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u) << "kept once";
        // Comparing sizes needs no read permission on the copy, which may still have the mode that
        // made the original unreadable.
        EXPECT_EQ(fs::file_size(kept[0]), c.text.size());
    }
}

// Saves of the same list may run on several threads; an older one never lands last.
TEST_F(PlayHistoryFileTest, AnOlderListNeverReplacesANewerOne) {
    PlayHistoryFile history(file());
    ASSERT_TRUE(history.save({{2, "Newer", "A"}}, 2));
    // True although nothing is written: a list overtaken by a newer one counts as dealt with, not
    // as failed.
    EXPECT_TRUE(history.save({{1, "Older", "A"}}, 1));
    EXPECT_EQ(titlesOf(history.load()), std::vector<std::string>{"Newer"});
}

// What writers killed midway left beside the file goes when the next run opens it.
TEST_F(PlayHistoryFileTest, AStaleTemporaryFileIsRemovedAtStart) {
    write("{}");
    const fs::path stale = file().parent_path() / ".history.json.Ab12Cd";
    std::ofstream(stale) << "{\"titles\": [";
    // The name has the form of a writer's temporary file, and the hour of age marks it as left
    // behind rather than in use.
    fs::last_write_time(stale, fs::last_write_time(stale) - std::chrono::hours(1));
    // Opening alone has to clean up; neither load nor save is called before the check.
    PlayHistoryFile history(file());
    EXPECT_FALSE(fs::exists(stale));
}

}  // namespace
}  // namespace kestrum::linux
