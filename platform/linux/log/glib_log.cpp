// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/log/glib_log.h"

#include <glib.h>

namespace kestrum::linux {
namespace {

// Sends text to GLib's structured log as two fields, domain and message. The free functions and
// the Logger class all end in one helper and differ only in the level and in where the domain
// comes from.
void logStructured(const char* domain, GLogLevelFlags level, const std::string& message) {
    // MESSAGE passed as a field, never as a format: the text may hold any '%'.
    const GLogField fields[] = {
        {"GLIB_DOMAIN", domain, -1},
        {"MESSAGE", message.c_str(), -1},
    };
    // The length of -1 has GLib read each value up to its terminating NUL.
    g_log_structured_array(level, fields, G_N_ELEMENTS(fields));
}

}  // namespace

void logWarning(const char* domain, const std::string& message) {
    logStructured(domain, G_LOG_LEVEL_WARNING, message);
}

void logDebug(const char* domain, const std::string& message) {
    logStructured(domain, G_LOG_LEVEL_DEBUG, message);
}

void GLibLogger::write(LogLevel level, const std::string& subsystem, const std::string& message) {
    const std::string domain = "kestrum-" + subsystem;
    // Any level other than warning is logged as debug.
    if (level == LogLevel::warning) {
        logWarning(domain.c_str(), message);
    } else {
        logDebug(domain.c_str(), message);
    }
}

}  // namespace kestrum::linux
