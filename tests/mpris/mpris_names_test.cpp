// SPDX-License-Identifier: GPL-3.0-or-later
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/linux/mpris/mpris_metadata.h"
#include "platform/linux/mpris/mpris_names.h"

namespace kestrum::linux {
namespace {

// Checks how application ids, item ids and playback information become values that D-Bus and MPRIS
// clients accept. A path prefix comes from the application id, and an item id is escaped and
// appended to it; the metadata uses the same scheme for its track id. Expected strings are
// compared directly, and GLib's own validators confirm that the paths and bus names are well
// formed.
TEST(MprisNames, TrackIdsAreValidObjectPathsAndDistinct) {
    // Dots in the application id become path separators, and "Track" is added as the last element.
    const std::string prefix = mprisTrackPathPrefix("cz.pelio.PelioMenu");
    EXPECT_EQ(prefix, "/cz/pelio/PelioMenu/Track");

    struct Case {
        std::string itemId;
        std::string expected;
    };
    // ASCII letters and digits stay; other bytes become an underscore and two hex digits, so the
    // two-byte "č" gives "_c4_8d". The underscore is escaped too, which keeps "a/b" ("a_2fb")
    // apart from "a_2fb" ("a_5f2fb"). A lone "_" is left for the empty id.
    const Case cases[] = {
        {"radio1", "/cz/pelio/PelioMenu/Track/radio1"},
        {"", "/cz/pelio/PelioMenu/Track/_"},
        {"_", "/cz/pelio/PelioMenu/Track/_5f"},
        {"a/b", "/cz/pelio/PelioMenu/Track/a_2fb"},
        {"../..", "/cz/pelio/PelioMenu/Track/_2e_2e_2f_2e_2e"},
        {"dvojka plus", "/cz/pelio/PelioMenu/Track/dvojka_20plus"},
        {"\xc4\x8d", "/cz/pelio/PelioMenu/Track/_c4_8d"},
        {"a_2fb", "/cz/pelio/PelioMenu/Track/a_5f2fb"},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        std::string path = mprisTrackId(prefix, c.itemId);
        EXPECT_EQ(path, c.expected) << c.itemId;
        EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
        seen.insert(path);
    }
    // Duplicates would collapse in the set, so equal sizes mean that each id got its own path.
    EXPECT_EQ(seen.size(), std::size(cases)) << "different items share a track id";
}

TEST(MprisNames, PrefixesStayValidAndOutsideTheMprisNamespace) {
    // Object paths allow no empty elements and no hyphens, so the empty, dotted and hyphenated ids
    // cannot be used as they stand. MPRIS reserves paths under /org/mpris, which rules out a plain
    // conversion of the fourth.
    for (const char* applicationId : {"", ".", "a..b", "org.mpris.Player", "my-app.example"}) {
        std::string prefix = mprisTrackPathPrefix(applicationId);
        EXPECT_TRUE(g_variant_is_object_path(prefix.c_str())) << applicationId << " -> " << prefix;
        EXPECT_FALSE(prefix.starts_with("/org/mpris")) << prefix;
    }
}

TEST(MprisNames, BusNamesAreValidWellKnownNames) {
    struct Case {
        std::string shortName;
        std::string expected;
    };
    // A dot would start another name element, and an element may not begin with a digit or be
    // empty. Hyphens are allowed in bus names, unlike in object paths, and stay.
    const Case cases[] = {
        {"pelio", "org.mpris.MediaPlayer2.pelio"},
        {"pelio-menu", "org.mpris.MediaPlayer2.pelio-menu"},
        {"Pelio Menu", "org.mpris.MediaPlayer2.Pelio_Menu"},
        {"a.b", "org.mpris.MediaPlayer2.a_b"},
        {"2play", "org.mpris.MediaPlayer2._2play"},
        {"", "org.mpris.MediaPlayer2._"},
    };
    for (const auto& c : cases) {
        std::string name = mprisBusName(c.shortName);
        EXPECT_EQ(name, c.expected);
        // g_dbus_is_name() also accepts unique names such as ":1.5", so those are excluded
        // separately.
        EXPECT_TRUE(g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str())) << name;
    }
}

TEST(MprisMetadata, CarriesTrackTitleAndArtistListAndNoLength) {
    NowPlayingInfo info{.title = "Dvojka", .artist = "Pelio", .itemId = "dvojka"};
    // Sinking a floating reference makes the test its owner; the unref further down balances it.
    GVariant* metadata = g_variant_ref_sink(mprisMetadata(info, "/app/Track"));
    EXPECT_EQ(g_variant_n_children(metadata), 3u);

    const gchar* trackId = nullptr;
    // "&o" and "&s" lend pointers into the metadata, so they must be read before it is released.
    EXPECT_TRUE(g_variant_lookup(metadata, "mpris:trackid", "&o", &trackId));
    EXPECT_STREQ(trackId, "/app/Track/dvojka");
    const gchar* title = nullptr;
    EXPECT_TRUE(g_variant_lookup(metadata, "xesam:title", "&s", &title));
    EXPECT_STREQ(title, "Dvojka");
    // Unlike the borrowed strings, this lookup returns a reference of its own, which needs its own
    // unref. The artist is a list even when there is one name.
    GVariant* artists = g_variant_lookup_value(metadata, "xesam:artist", G_VARIANT_TYPE("as"));
    ASSERT_NE(artists, nullptr);
    EXPECT_EQ(g_variant_n_children(artists), 1u);
    g_variant_unref(artists);
    EXPECT_FALSE(g_variant_lookup(metadata, "mpris:length", "x", nullptr));
    g_variant_unref(metadata);

    // With nothing playing the result is an empty dictionary, not a null pointer.
    GVariant* nothing = g_variant_ref_sink(mprisMetadata(std::nullopt, "/app/Track"));
    EXPECT_EQ(g_variant_n_children(nothing), 0u);
    g_variant_unref(nothing);
}

TEST(MprisMetadata, TextThatIsNotUtf8IsRepairedNotRefused) {
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 is a lead byte with nothing after it. GVariant
    // strings must be valid UTF-8, so the text has to be repaired first.
    NowPlayingInfo info{.title = "Radio \xff\xfe", .artist = "Bro\xc3", .itemId = "x"};
    GVariant* metadata = g_variant_ref_sink(mprisMetadata(info, "/app/Track"));
    const gchar* title = nullptr;
    ASSERT_TRUE(g_variant_lookup(metadata, "xesam:title", "&s", &title));
    EXPECT_TRUE(g_utf8_validate(title, -1, nullptr));
    EXPECT_TRUE(std::string(title).starts_with("Radio "));
    g_variant_unref(metadata);
    // Text that is already valid passes through unchanged.
    EXPECT_EQ(validUtf8("plain"), "plain");
}

TEST(MprisMetadata, PlaybackStatusNames) {
    EXPECT_STREQ(mprisPlaybackStatus(std::nullopt), "Stopped");
    EXPECT_STREQ(mprisPlaybackStatus(PlaybackState::playing), "Playing");
    EXPECT_STREQ(mprisPlaybackStatus(PlaybackState::paused), "Paused");
}

}  // namespace
}  // namespace kestrum::linux
