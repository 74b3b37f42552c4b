// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/playback/media_engine.h"
#include "platform/linux/mpv/mpv_engine.h"
#include "platform/linux/mpv/mpv_player.h"
#include "platform/linux/process/process_settings.h"

namespace kestrum::testing {

// The real mpv engine, handing out its players while keeping an eye on each, so a test
// can look at the stream inside. Like the desktop session, it makes the process's
// settings before the engine starts. Link kestrum_linux_mpv and kestrum_linux_process
// to use it.
class WatchedEngine final : public MediaEngine {
  public:
    explicit WatchedEngine(linux::MpvEngineOptions options)
        : engine((linux::applyProcessSettings(), std::move(options))) {}

    std::shared_ptr<MediaPlayer> makePlayer(const std::string& url) override {
        auto player = engine.makePlayer(url);
        players.push_back(std::dynamic_pointer_cast<linux::MpvPlayer>(player));
        return player;
    }

    std::string unavailableReason() const override { return engine.unavailableReason(); }

    std::shared_ptr<linux::MpvPlayer> newest() const {
        return players.empty() ? nullptr : players.back().lock();
    }
    bool newestStarted() const {
        auto player = newest();
        return player && player->stage() == linux::MpvPlayer::Stage::started;
    }

    linux::MpvEngine engine;
    std::vector<std::weak_ptr<linux::MpvPlayer>> players;
};

}  // namespace kestrum::testing
