// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/stream_title.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/playback/playback_unit_fixture.h"

namespace kestrum::testing {
namespace {

// Raw title bytes go through repairedStreamTitle in the table tests, where each row names itself
// in the failure message and gives the exact line expected back. The fixture tests then put a
// player between a fake stream and a recording now-playing center. They fire titles or set volumes
// on one side and read on the other what was published. Counts taken just before a step show
// whether that step published anything, so the order of the steps matters.
struct TitleCase {
    const char* what;
    std::string raw;
    std::string shown;
};

TEST(StreamTitleRepair, TurnsWhatStationsSendIntoOneLineOfUtf8) {
    // The shown line holds at most 120 characters: 200 letters come back as the first 119 and an
    // ellipsis.
    const std::string longTitle(200, 'x');
    // Each ř takes two bytes in UTF-8, so 130 of them make 260 bytes. The expected cut keeps 119
    // letters, or 238 bytes, before the ellipsis; a limit counted in bytes would cut far earlier
    // or split a letter.
    std::string longCzech;
    for (int i = 0; i < 130; ++i) longCzech += "ř";
    std::string cutCzech;
    for (int i = 0; i < 119; ++i) cutCzech += "ř";
    // A title with a valid multi-byte character stays UTF-8 even when other bytes are broken, and
    // a run of broken bytes such as FF FE becomes a single U+FFFD. Literals are split after a hex
    // escape where the next letter is also a hex digit: "\x81B" would be read as one escape.
    const TitleCase cases[] = {
        {"valid UTF-8 stays", "Dvořák – Largo", "Dvořák – Largo"},
        {"Latin-1", "Caf\xe9 del Mar \xb7 Ol\xe9", "Café del Mar · Olé"},
        {"Windows-1252 quotes and dash", "\x93Hey\x94 \x96 Jude", "“Hey” – Jude"},
        {"byte Windows-1252 leaves undefined",
         "A\x81"
         "B",
         "A\uFFFDB"},
        {"broken bytes inside UTF-8", "Radiožurnál \xff\xfe!", "Radiožurnál \uFFFD!"},
        {"UTF-8 cut in the middle of a character", "Zpr\xc3\xa1vy \xc5", "Zprávy \uFFFD"},
        {"surrogate encoded in UTF-8", "ok \xc3\xa9 \xed\xa0\x80", "ok é \uFFFD"},
        {"controls and runs of blanks", "  A\tB\r\n\x01 C   D  ", "A B C D"},
        {"nothing but blanks", " \t ", ""},
        {"empty", "", ""},
        {"too long", longTitle, std::string(119, 'x') + "…"},
        {"too long counts characters, not bytes", longCzech, cutCzech + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(repairedStreamTitle(c.raw), c.shown) << c.what;
}

// Invisible characters that change how a title shows are dropped wherever they come
// from; markup stays text (the tray escapes it where a host would render it).
TEST(StreamTitleRepair, DropsFormatCharactersThatDisguiseATitle) {
    const TitleCase cases[] = {
        {"right-to-left override", "Song \u202Egnp.exe", "Song gnp.exe"},
        {"every embedding and override", "\u202A1\u202B2\u202C3\u202D4\u202E5", "12345"},
        {"every isolate", "\u2066a\u2067b\u2068c\u2069d", "abcd"},
        {"marks", "\u200Eleft\u200F right\u061C", "left right"},
        {"zero-width space and joiners inside a word", "Pa\u200By\u200Cpa\u200Dl\u2060", "Paypal"},
        {"byte order mark and soft hyphen", "\uFEFFRadio\u00ADjournal", "Radiojournal"},
        {"hidden tag text", "News\U000E0001\U000E0068\U000E0069\U000E007F", "News"},
        {"alone between blanks", "A \u200B B", "A B"},
        {"an emoji sequence keeps its joiner", "Pride \U0001F3F3\uFE0F\u200D\U0001F308",
         "Pride \U0001F3F3\uFE0F\u200D\U0001F308"},
        {"markup stays as text", "<a href=\"http://x\">Hit</a> <img src=http://x/p.png>",
         "<a href=\"http://x\">Hit</a> <img src=http://x/p.png>"},
        {"Windows-1252 soft hyphen", "Radio\xadjournal", "Radiojournal"},
    };
    for (const auto& c : cases) EXPECT_EQ(repairedStreamTitle(c.raw), c.shown) << c.what;
}

// Czech and Slovak stations on old software send Windows-1250, Western ones
// Windows-1252 (or Latin-1); the bytes alone do not say which. Real titles of both.
TEST(StreamTitleRepair, ReadsCzechTitlesAsWindows1250AndWesternOnesAsWindows1252) {
    // The same byte must come out differently by its surroundings: E8 is č in Janáček but è in
    // Mylène, F8 is ř in Dvořák but ø in Røyksopp, and A3 is Ł in Łódź but £ before a digit. A
    // change that mends one row can easily break its counterpart, so both groups share one table.
    const TitleCase cases[] = {
        {"Dvořák", "Anton\xedn Dvo\xf8\xe1k \x96 Largo", "Antonín Dvořák – Largo"},
        {"Janáček",
         "Leo\x9a Jan\xe1\xe8"
         "ek \x96 Sinfonietta",
         "Leoš Janáček – Sinfonietta"},
        {"Martinů", "Bohuslav Martin\xf9 \x96 Otv\xedr\xe1n\xed stud\xe1nek",
         "Bohuslav Martinů – Otvírání studánek"},
        {"Těšínská", "Jarom\xedr Nohavica \x96 T\xec\x9a\xednsk\xe1",
         "Jaromír Nohavica – Těšínská"},
        {"Čechomor",
         "\xc8"
         "echomor \x96 Mezi horami",
         "Čechomor – Mezi horami"},
        {"Dědečkův",
         "Olympic \x96 D\xec"
         "de\xe8k\xf9v duch",
         "Olympic – Dědečkův duch"},
        {"Bratříčku", "Karel Kryl \x96 Brat\xf8\xed\xe8ku, zav\xedrej vr\xe1tka",
         "Karel Kryl – Bratříčku, zavírej vrátka"},
        {"Žďorp", "M\xf2\xe1ga a \x8e\xeforp \x96 Hodinov\xfd hotel",
         "Mňága a Žďorp – Hodinový hotel"},
        {"Hradišťan",
         "Hradi\x9a\x9d"
         "an \x96 \xcf\xe1"
         "belsk\xe9 housle",
         "Hradišťan – Ďábelské housle"},
        {"Ještě", "Marek Ztracen\xfd \x96 Je\x9at\xec jednou", "Marek Ztracený – Ještě jednou"},
        {"capitals", "DVO\xd8\xc1K", "DVOŘÁK"},
        {"Polish",
         "\xa3\xf3"
         "d\x9f",
         "Łódź"},
        {"Beyoncé", "Beyonc\xe9 \x96 Halo", "Beyoncé – Halo"},
        {"Motörhead", "Mot\xf6rhead \x96 Ace of Spades", "Motörhead – Ace of Spades"},
        {"Café", "Caf\xe9 del Mar", "Café del Mar"},
        {"Mylène",
         "Myl\xe8ne Farmer \x96 D\xe9senchant\xe9"
         "e",
         "Mylène Farmer – Désenchantée"},
        {"Røyksopp", "R\xf8yksopp \x96 Eple", "Røyksopp – Eple"},
        {"À", "Zazie \x96 \xc0 ma place", "Zazie – À ma place"},
        {"Più", "Eros Ramazzotti \x96 Pi\xf9 bella cosa", "Eros Ramazzotti – Più bella cosa"},
        {"Señorita", "Shakira \x96 Se\xf1orita", "Shakira – Señorita"},
        {"Åge", "\xc5ge Aleksandersen \x96 Fire pils", "Åge Aleksandersen – Fire pils"},
        {"pounds",
         "Top 40 \xa3"
         "5",
         "Top 40 £5"},
    };
    for (const auto& c : cases) EXPECT_EQ(repairedStreamTitle(c.raw), c.shown) << c.what;
}

class StreamTitleAndVolume : public PlaybackUnitTest {};

TEST_F(StreamTitleAndVolume, ATitleReachesNowPlayingOnlyWhenItChanges) {
    auto player = makePlayer();
    int changes = 0;
    std::string shown;
    // Counts only snapshots whose title differs from the last one seen, so a snapshot sent for
    // another reason adds nothing.
    player->onChange = [&](const PlaybackSnapshot& state) {
        if (state.streamTitle != shown) ++changes;
        shown = state.streamTitle;
    };
    auto stream = playToStart(*player, a);
    stream->fireStarted();
    // Taken after the start, so that what starting the stream published is not counted as the
    // title's doing.
    std::size_t published = center->infos.size();

    stream->fireStreamTitle("Caf\xe9 Ol\xe9");
    EXPECT_EQ(player->streamTitle(), "Café Olé");
    ASSERT_EQ(center->infos.size(), published + 1);
    // With a title, each name moves down one field: title, channel, broadcaster. Without one, the
    // channel is the title and the broadcaster the artist, as checked further down.
    EXPECT_EQ(center->infos.back().title, "Café Olé");
    EXPECT_EQ(center->infos.back().artist, "Channel A");
    EXPECT_EQ(center->infos.back().album, "Broadcaster") << "the broadcaster stays visible";
    std::size_t states = center->states.size();

    // The two spellings differ in bytes, 10 in UTF-8 against 8 in Latin-1, but repair to the same
    // text. The comparison therefore has to be made on the repaired title, not on what the station
    // sent.
    stream->fireStreamTitle("Café Olé");  // the same title, now sent as UTF-8
    stream->fireStreamTitle("Caf\xe9 Ol\xe9");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(center->infos.size(), published + 1) << "an unchanged title publishes nothing";

    // An empty title counts as a change, the second one, and brings the channel's own name back.
    stream->fireStreamTitle("");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(center->infos.back().title, "Channel A");
    EXPECT_EQ(center->infos.back().artist, "Broadcaster");
    EXPECT_EQ(center->states.size(), states) << "a title never changes the playback state";

    // Gives the old channel a title first, so that the empty title after the switch shows it was
    // cleared.
    stream->fireStreamTitle("Song");
    auto next = playToStart(*player, b);
    EXPECT_EQ(player->streamTitle(), "") << "a new channel starts without a title";
    // The test still holds the old stream, so its callback can arrive after the switch. The player
    // has to ignore it, or channel B would show a title from channel A.
    stream->fireStreamTitle("Late title of the old stream");
    EXPECT_EQ(player->streamTitle(), "");
    EXPECT_EQ(center->infos.back().title, "Channel B");
}

TEST_F(StreamTitleAndVolume, VolumeIsClampedPublishedAndGivenToEveryStream) {
    auto player = makePlayer();
    ASSERT_FALSE(center->volumes.empty());
    EXPECT_EQ(center->volumes.back(), 1.0) << "published at start";
    int changes = 0;
    // Starts from the player's present volume, so the first real change is the first one counted.
    double shown = player->volume();
    player->onChange = [&](const PlaybackSnapshot& state) {
        if (state.volume != shown) ++changes;
        shown = state.volume;
    };

    // Set while there is no stream yet, so the player itself has to remember the value for the
    // stream made next.
    player->setVolume(0.4);
    auto first = playToStart(*player, a);
    EXPECT_EQ(first->volume, 0.4) << "a new stream starts at the volume";

    ASSERT_TRUE(center->volumeHandler);
    // A request from the desktop takes the same way as setVolume: it reaches the player, the
    // playing stream and the published value.
    center->volumeHandler(0.25);  // the desktop asks
    EXPECT_EQ(player->volume(), 0.25);
    EXPECT_EQ(first->volume, 0.25) << "the playing stream follows";
    EXPECT_EQ(center->volumes.back(), 0.25);

    // Values outside 0 to 1 are pulled to the nearer end: 3 becomes 1.0 and -1 becomes 0.0.
    player->setVolume(3);
    EXPECT_EQ(player->volume(), 1.0);
    player->setVolume(-1);
    EXPECT_EQ(player->volume(), 0.0);
    // NaN compares false with every number, so an ordinary clamp such as std::clamp would hand it
    // through. The volume has to remain a real number, here the 0.0 it already was.
    player->setVolume(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(player->volume(), 0.0);
    int before = changes;
    std::size_t published = center->volumes.size();
    player->setVolume(0.0);
    EXPECT_EQ(changes, before) << "the same volume is no change";
    EXPECT_EQ(center->volumes.size(), published);

    // Zero is a volume like others and carries over to the next stream; it must not be taken for
    // "not set".
    auto second = playToStart(*player, b);
    EXPECT_EQ(second->volume, 0.0);
}

}  // namespace
}  // namespace kestrum::testing
