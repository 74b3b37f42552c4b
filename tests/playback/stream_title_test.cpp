// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/playback/stream_title.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/playback/playback_unit_fixture.h"

namespace kestrum::testing {
namespace {

struct TitleCase {
    const char* what;
    std::string raw;
    std::string shown;
};

TEST(StreamTitleRepair, TurnsWhatStationsSendIntoOneLineOfUtf8) {
    const std::string longTitle(200, 'x');
    std::string longCzech;
    for (int i = 0; i < 130; ++i) longCzech += "ř";
    std::string cutCzech;
    for (int i = 0; i < 119; ++i) cutCzech += "ř";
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

class StreamTitleAndVolume : public PlaybackUnitTest {};

TEST_F(StreamTitleAndVolume, ATitleReachesNowPlayingOnlyWhenItChanges) {
    auto player = makePlayer();
    int changes = 0;
    player->onStreamTitleChange = [&] { ++changes; };
    auto stream = playToStart(*player, a);
    stream->fireStarted();
    std::size_t published = center->infos.size();

    stream->fireStreamTitle("Caf\xe9 Ol\xe9");
    EXPECT_EQ(player->streamTitle(), "Café Olé");
    ASSERT_EQ(center->infos.size(), published + 1);
    EXPECT_EQ(center->infos.back().title, "Café Olé");
    EXPECT_EQ(center->infos.back().artist, "Channel A");
    EXPECT_EQ(center->infos.back().album, "Broadcaster") << "the broadcaster stays visible";
    std::size_t states = center->states.size();

    stream->fireStreamTitle("Café Olé");  // the same title, now sent as UTF-8
    stream->fireStreamTitle("Caf\xe9 Ol\xe9");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(center->infos.size(), published + 1) << "an unchanged title publishes nothing";

    stream->fireStreamTitle("");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(center->infos.back().title, "Channel A");
    EXPECT_EQ(center->infos.back().artist, "Broadcaster");
    EXPECT_EQ(center->states.size(), states) << "a title never changes the playback state";

    stream->fireStreamTitle("Song");
    auto next = playToStart(*player, b);
    EXPECT_EQ(player->streamTitle(), "") << "a new channel starts without a title";
    stream->fireStreamTitle("Late title of the old stream");
    EXPECT_EQ(player->streamTitle(), "");
    EXPECT_EQ(center->infos.back().title, "Channel B");
}

TEST_F(StreamTitleAndVolume, VolumeIsClampedPublishedAndGivenToEveryStream) {
    auto player = makePlayer();
    ASSERT_FALSE(center->volumes.empty());
    EXPECT_EQ(center->volumes.back(), 1.0) << "published at start";
    int changes = 0;
    player->onVolumeChange = [&] { ++changes; };

    player->setVolume(0.4);
    auto first = playToStart(*player, a);
    EXPECT_EQ(first->volume, 0.4) << "a new stream starts at the volume";

    ASSERT_TRUE(center->volumeHandler);
    center->volumeHandler(0.25);  // the desktop asks
    EXPECT_EQ(player->volume(), 0.25);
    EXPECT_EQ(first->volume, 0.25) << "the playing stream follows";
    EXPECT_EQ(center->volumes.back(), 0.25);

    player->setVolume(3);
    EXPECT_EQ(player->volume(), 1.0);
    player->setVolume(-1);
    EXPECT_EQ(player->volume(), 0.0);
    player->setVolume(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(player->volume(), 0.0);
    int before = changes;
    std::size_t published = center->volumes.size();
    player->setVolume(0.0);
    EXPECT_EQ(changes, before) << "the same volume is no change";
    EXPECT_EQ(center->volumes.size(), published);

    auto second = playToStart(*player, b);
    EXPECT_EQ(second->volume, 0.0);
}

}  // namespace
}  // namespace kestrum::testing
