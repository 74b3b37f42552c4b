// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/playback/radio_audio_player.h"
#include "core/playback/remote_commands.h"
#include "tests/support/fake_media_engine.h"
#include "tests/support/fake_media_now_playing_center.h"
#include "tests/support/manual_executor.h"

namespace kestrum::testing {

struct TestChannel {
    std::string id;
    std::string name;
    bool seekable = true;
    std::string streamURL() const { return "http://radio.test/" + id + ".mp3"; }
    bool supportsSeek() const { return seekable; }
};

// The player with every platform service faked: dispatch by hand, a recording engine,
// Now Playing center and a fresh remote command center.
class PlaybackUnitTest : public ::testing::Test {
  protected:
    using Player = RadioAudioPlayer<TestChannel>;

    void SetUp() override {
        Service<Dispatcher>::install(executor);
        Service<MediaEngine>::install(engine);
        Service<NowPlayingCenter>::install(center);
        Service<RemoteCommandCenter>::install(commands);
    }

    void TearDown() override {
        Service<RemoteCommandCenter>::install(nullptr);
        Service<NowPlayingCenter>::install(nullptr);
        Service<MediaEngine>::install(nullptr);
        Service<Dispatcher>::install(nullptr);
    }

    std::shared_ptr<Player> makePlayer() {
        return Player::create("Broadcaster", [](const TestChannel& channel) {
            return "https://resolved.test/" + channel.id;
        });
    }

    // Keeps every state the player publishes, in order.
    void record(Player& player) {
        player.onChange = [this](const PlaybackSnapshot& state) { published.push_back(state); };
    }
    // The phases published since the first `from` states.
    std::vector<PlaybackPhase> phasesSince(std::size_t from) const {
        std::vector<PlaybackPhase> phases;
        for (std::size_t i = from; i < published.size(); ++i) phases.push_back(published[i].phase);
        return phases;
    }

    // Plays the channel and lets its address arrive: the stream has started.
    std::shared_ptr<FakeMediaPlayer> playToStart(Player& player, const TestChannel& channel) {
        player.play(channel);
        executor->runAll();
        return engine->player(engine->count() - 1);
    }

    const TestChannel a{"a", "Channel A"};
    const TestChannel b{"b", "Channel B"};
    const TestChannel unseekable{"u", "Channel U", false};

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeMediaEngine> engine = std::make_shared<FakeMediaEngine>();
    std::shared_ptr<FakeNowPlayingCenter> center = std::make_shared<FakeNowPlayingCenter>();
    std::shared_ptr<RemoteCommandCenter> commands = std::make_shared<RemoteCommandCenter>();
    std::vector<PlaybackSnapshot> published;
};

// A time in seconds on the skip timescale.
inline MediaTime seconds(std::int64_t s) {
    return MediaTime{s * 600, 600, MediaTime::valid, 0};
}

}  // namespace kestrum::testing
