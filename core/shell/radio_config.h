// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <concepts>
#include <string>
#include <vector>

#include "core/shell/menu_section.h"

namespace kestrum {

// A channel: texts are data members, the stream address and the optional seek flag
// are operations. Channels are plain immutable values, copied freely across threads.
template <class C>
concept RadioChannel = std::copyable<C> && requires(const C& channel) {
    { channel.id } -> std::convertible_to<std::string>;
    { channel.name } -> std::convertible_to<std::string>;
    { channel.streamURL() } -> std::convertible_to<std::string>;
};

// A broadcaster configuration. loadChannels runs off the main thread, may block and
// may fail by throwing anything; menuSections runs on the main thread and must not fail.
// resolveStreamURL (optional) runs off the main thread and always yields an address.
template <class C>
concept RadioAppConfig = std::copyable<C> && RadioChannel<typename C::Channel> &&
    requires(const C& config, const std::vector<typename C::Channel>& channels) {
    { config.appName } -> std::convertible_to<std::string>;
    { config.broadcasterName } -> std::convertible_to<std::string>;
    { config.flagEmoji } -> std::convertible_to<std::string>;
    { config.loadChannels() } -> std::same_as<std::vector<typename C::Channel>>;
    {
        config.menuSections(channels)
        } -> std::same_as<std::vector<MenuSection<typename C::Channel>>>;
};

// Whether the channel's live stream may be sought; channels that do not say can be.
template <RadioChannel Channel>
bool supportsSeek(const Channel& channel) {
    if constexpr (requires {
                      { channel.supportsSeek() } -> std::convertible_to<bool>;
                  }) {
        return channel.supportsSeek();
    } else {
        return true;
    }
}

// The address the player opens for a channel: the configuration's resolveStreamURL
// when it has one, the channel's own streamURL otherwise. Call it off the main thread.
template <RadioAppConfig Config>
std::string resolveStreamURL(const Config& config, const typename Config::Channel& channel) {
    if constexpr (requires {
                      { config.resolveStreamURL(channel) } -> std::convertible_to<std::string>;
                  }) {
        return config.resolveStreamURL(channel);
    } else {
        return channel.streamURL();
    }
}

}  // namespace kestrum
