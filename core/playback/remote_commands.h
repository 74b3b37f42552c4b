// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/shell/service.h"

namespace kestrum {

enum class RemoteCommandHandlerStatus { success = 0, commandFailed = 200 };

enum class RemoteCommandKind : std::size_t {
    play,
    pause,
    togglePlayPause,
    skipForward,
    skipBackward,
    nextTrack,
    previousTrack,
};
inline constexpr std::size_t kRemoteCommandKindCount = 7;

struct RemoteCommandEvent {
    RemoteCommandKind command;
    double interval = 0;  // seconds, for the skip commands
};

using RemoteCommandHandler = std::function<RemoteCommandHandlerStatus(const RemoteCommandEvent&)>;

// One media command the desktop can send. Handlers are kept for the life of the process.
class RemoteCommand {
  public:
    void addTarget(RemoteCommandHandler handler) { handlers_.push_back(std::move(handler)); }
    void setPreferredIntervals(std::vector<double> intervals) {
        preferredIntervals_ = std::move(intervals);
    }
    const std::vector<double>& preferredIntervals() const { return preferredIntervals_; }
    bool hasTargets() const { return !handlers_.empty(); }

    // Calls every handler; the command failed when there is none or the last one failed.
    RemoteCommandHandlerStatus dispatch(const RemoteCommandEvent& event) const {
        auto status = RemoteCommandHandlerStatus::commandFailed;
        for (const auto& handler : handlers_) status = handler(event);
        return status;
    }

  private:
    std::vector<RemoteCommandHandler> handlers_;
    std::vector<double> preferredIntervals_;
};

// The process's media commands; a desktop realisation (MPRIS) delivers into it.
class RemoteCommandCenter {
  public:
    RemoteCommand& command(RemoteCommandKind kind) {
        return commands_[static_cast<std::size_t>(kind)];
    }
    RemoteCommand& playCommand() { return command(RemoteCommandKind::play); }
    RemoteCommand& pauseCommand() { return command(RemoteCommandKind::pause); }
    RemoteCommand& togglePlayPauseCommand() { return command(RemoteCommandKind::togglePlayPause); }
    RemoteCommand& skipForwardCommand() { return command(RemoteCommandKind::skipForward); }
    RemoteCommand& skipBackwardCommand() { return command(RemoteCommandKind::skipBackward); }
    RemoteCommand& nextTrackCommand() { return command(RemoteCommandKind::nextTrack); }
    RemoteCommand& previousTrackCommand() { return command(RemoteCommandKind::previousTrack); }

    RemoteCommandHandlerStatus dispatch(const RemoteCommandEvent& event) {
        return command(event.command).dispatch(event);
    }

  private:
    std::array<RemoteCommand, kRemoteCommandKindCount> commands_;
};

}  // namespace kestrum
