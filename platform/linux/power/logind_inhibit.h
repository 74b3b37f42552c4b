// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include <gio/gio.h>

namespace kestrum::linux {

// systemd-logind's inhibitor locks on the system bus. The lock is a file descriptor: it
// holds while open, and the kernel closes it when the process ends, however it ends.

// Takes an "idle" block lock: the system does not suspend (or act otherwise) on idle.
// done gets the open descriptor, or -1 and the error's text, and says whether it keeps
// the descriptor (and closes it to let go); one it does not keep is closed at once.
void logindInhibitIdle(GDBusConnection* systemBus, const std::string& who, const std::string& why,
                       std::function<bool(int fd, const std::string& error)> done);

}  // namespace kestrum::linux
