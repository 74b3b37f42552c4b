// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/portal/offered_shortcuts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/desktop_env.h"

namespace kestrum::linux {
namespace {

// Writes an answered offer to disk as JSON and reads it back, then gives the reader files it has
// to turn down. The two functions share nothing but the path, so the first test holds them to one
// format. The second shows that a file that is absent, malformed or of the wrong types gives an
// empty result, not an exception.
TEST(OfferedShortcuts, AreReadBackAsWrittenInAFolderMadeForThem) {
    testing::TemporaryDirectory folder;
    // The "app" folder does not exist yet, so the write has to make it.
    auto file = std::filesystem::path(folder.path()) / "app" / "portal-shortcuts.json";
    AnsweredOffer answered{
        {"KDE GlobalShortcuts 1",
         {{"slot-1", "Play Radiožurnál", "CTRL+ALT+1"}, {"slot-2", "Shortcut 2 (no channel)", ""}}},
        true};
    ASSERT_TRUE(writeAnsweredOffer(file, answered));
    auto read = readAnsweredOffer(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->offer, answered.offer);
    EXPECT_TRUE(read->listedAny);
}

TEST(OfferedShortcuts, AnythingElseInTheFileCountsAsNoOffer) {
    testing::TemporaryDirectory folder;
    auto file = std::filesystem::path(folder.path()) / "portal-shortcuts.json";
    EXPECT_FALSE(readAnsweredOffer(file)) << "no file";
    EXPECT_FALSE(readAnsweredOffer({})) << "no path";
    // The last three are JSON objects with one wrong part each: text for a boolean, a shortcut
    // with nothing but its id, a number for the desktop.
    const char* contents[] = {
        "",
        "not json",
        "[]",
        R"({"desktop": "KDE", "shortcuts": [], "listedAny": "yes"})",
        R"({"desktop": "KDE", "shortcuts": [{"id": "slot-1"}], "listedAny": true})",
        R"({"desktop": 1, "shortcuts": [], "listedAny": true})",
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        // The unnamed stream closes at the end of the statement, so the read below sees the whole
        // text.
        std::ofstream(file) << content;
        EXPECT_FALSE(readAnsweredOffer(file));
    }
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(readAnsweredOffer(file)) << "a folder in its place";
}

}  // namespace
}  // namespace kestrum::linux
