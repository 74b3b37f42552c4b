// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/menu/radio_menu_controller.h"
#include "core/playback/radio_audio_player.h"
#include "core/shell/channel_view.h"
#include "core/shell/dispatch.h"
#include "core/shell/failure_reason.h"
#include "core/shell/radio_config.h"

namespace kestrum {

// The menu-bar controller of an application's configuration: RadioMenuController does
// the work, compiled once; this front loads the configuration's channels, lists its
// sections and plays its channels, and offers the typed hook decorateMenuItem. An
// application may derive from it to change the five hooks.
template <RadioAppConfig Config>
class KestrumManager : public RadioMenuController {
  public:
    using Channel = typename Config::Channel;

    KestrumManager(std::shared_ptr<StatusItem> statusItem, Config config)
        : KestrumManager(std::move(statusItem), config, makePlayer(config)) {}

    virtual void decorateMenuItem(MenuItem& /*item*/, const Channel& /*channel*/) {}

    const Config config;
    const std::shared_ptr<RadioAudioPlayer<Channel>> audioPlayer;
    // The loaded channels, in the configuration's order.
    std::vector<Channel> channels;

  protected:
    void loadChannelList() final {
        auto self = std::static_pointer_cast<KestrumManager>(shared_from_this());
        runAsync([self] { return self->config.loadChannels(); },
                 [self](std::vector<Channel> loaded) {
                     std::vector<ChannelView> views;
                     views.reserve(loaded.size());
                     for (const auto& channel : loaded) views.push_back(channelView(channel));
                     self->channels = std::move(loaded);
                     self->channelsLoaded(std::move(views));
                 },
                 [self](std::exception_ptr error) { self->channelsFailed(failureReason(error)); });
    }

    std::vector<ChannelSectionView> channelSections() final {
        sections_ = config.menuSections(channels);
        std::vector<ChannelSectionView> views;
        views.reserve(sections_.size());
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            ChannelSectionView view{sections_[s].title, {}};
            view.channels.reserve(sections_[s].channels.size());
            for (std::size_t k = 0; k < sections_[s].channels.size(); ++k)
                view.channels.push_back(channelView(sections_[s].channels[k], s, k));
            views.push_back(std::move(view));
        }
        return views;
    }

    // The channel behind a listed view: the one at its place in its section (which may
    // list channels the loaded list lacks), else, for a view from an earlier menu whose
    // place now holds another, the loaded one.
    void decorateChannelItem(MenuItem& item, const ChannelView& view) final {
        if (view.section < sections_.size() &&
            view.place < sections_[view.section].channels.size()) {
            const Channel& listed = sections_[view.section].channels[view.place];
            if (listed.id == view.id) return decorateMenuItem(item, listed);
        }
        for (const auto& channel : channels) {
            if (channel.id == view.id) return decorateMenuItem(item, channel);
        }
    }

    void playLoadedChannel(std::size_t position) final { audioPlayer->play(channels[position]); }

    // A configuration whose list can change while the program runs says so.
    void watchChannelList() final {
        if constexpr (requires(const Config& c) { c.watchChannelList(std::function<void()>()); }) {
            std::weak_ptr<RadioMenuController> weak = shared_from_this();
            listWatch_ = config.watchChannelList([weak] {
                if (auto self = weak.lock()) self->reloadChannels();
            });
        }
    }

  private:
    KestrumManager(std::shared_ptr<StatusItem> statusItem, const Config& config,
                   std::shared_ptr<RadioAudioPlayer<Channel>> player)
        : RadioMenuController(std::move(statusItem), config.appName, config.flagEmoji, player),
          config(config),
          audioPlayer(std::move(player)) {}

    static std::shared_ptr<RadioAudioPlayer<Channel>> makePlayer(const Config& config) {
        return RadioAudioPlayer<Channel>::create(
            config.broadcasterName, [resolverConfig = config](const Channel& channel) {
                return resolveStreamURL(resolverConfig, channel);
            });
    }

    // The sections of the latest menu, for the typed hook.
    std::vector<MenuSection<Channel>> sections_;
    std::shared_ptr<void> listWatch_;
};

}  // namespace kestrum
