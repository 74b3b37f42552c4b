// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/shell/logger.h"

namespace kestrum::linux {

// The desktop realisation's messages on GLib's structured log, one domain per subsystem
// ("kestrum-mpv", "kestrum-tray", ...). Warnings reach standard error (or the journal);
// debug messages only where G_MESSAGES_DEBUG names their domain, or "all". Any thread.
void logWarning(const char* domain, const std::string& message);
void logDebug(const char* domain, const std::string& message);

// The framework's Logger on the same log, its subsystems as "kestrum-<subsystem>".
class GLibLogger final : public Logger {
  public:
    void write(LogLevel level, const std::string& subsystem, const std::string& message) override;
};

}  // namespace kestrum::linux
