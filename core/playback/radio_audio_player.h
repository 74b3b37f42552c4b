// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/playback/radio_playback.h"
#include "core/shell/channel_view.h"
#include "core/shell/radio_config.h"

namespace kestrum {

// The player of an application's own channel type. Everything but the channel's type
// is RadioPlayback's, compiled once; this front keeps the typed current channel and
// turns a channel into the view and the address source the player works with.
//
// All calls on the main thread. Create with create().
template <RadioChannel Channel>
class RadioAudioPlayer final : public RadioPlayback {
  public:
    // Turns a channel into its stream address; runs off the main thread, never fails.
    using Resolver = std::function<std::string(const Channel&)>;

    static std::shared_ptr<RadioAudioPlayer> create(std::string broadcasterName,
                                                    Resolver resolveURL) {
        std::shared_ptr<RadioAudioPlayer> player(
            new RadioAudioPlayer(std::move(broadcasterName), std::move(resolveURL)));
        player->attachToServices();
        return player;
    }

    // For channels that know their own address.
    static std::shared_ptr<RadioAudioPlayer> create(std::string broadcasterName) {
        return create(std::move(broadcasterName),
                      [](const Channel& channel) { return std::string(channel.streamURL()); });
    }

    const std::optional<Channel>& currentChannel() const { return currentChannel_; }

    void play(const Channel& channel) {
        currentChannel_ = channel;
        // The source runs on a worker while the player's task holds the player, so it
        // may use the resolver through this.
        playChannel(channelView(channel), [this, channel] { return resolveURL_(channel); });
    }

  private:
    RadioAudioPlayer(std::string broadcasterName, Resolver resolveURL)
        : RadioPlayback(std::move(broadcasterName)), resolveURL_(std::move(resolveURL)) {}

    std::optional<Channel> currentChannel_;
    const Resolver resolveURL_;
};

}  // namespace kestrum
