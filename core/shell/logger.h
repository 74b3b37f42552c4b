// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "core/shell/service.h"

namespace kestrum {

enum class LogLevel {
    // For whoever looks into a problem; hidden unless asked for.
    debug,
    // Something failed that the user may notice.
    warning,
};

// Where the framework tells about failures it handles itself (a picture not stored, a
// request refused): the platform's log, under a name per subsystem ("images", ...).
class Logger {
  public:
    virtual ~Logger() = default;
    // May be called from any thread.
    virtual void write(LogLevel level, const std::string& subsystem,
                       const std::string& message) = 0;
};

// Logs through the installed Logger; nothing without one. Reads the service, so call it
// on the main thread; work elsewhere takes the logger with it (Service<Logger>::get()).
inline void log(LogLevel level, const std::string& subsystem, const std::string& message) {
    if (auto logger = Service<Logger>::get()) logger->write(level, subsystem, message);
}

}  // namespace kestrum
