// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrum::linux {

// The operating system's version as shown to people: PRETTY_NAME from os-release
// ("Debian GNU/Linux 12 (bookworm)"); the kernel's name and release ("Linux 6.1.0-18-amd64")
// when no os-release file names one.
std::string systemVersionString();

// PRETTY_NAME from the os-release file at the path, unquoted; "" when it has none.
std::string prettyNameFromOSRelease(const std::string& path);

// The kernel's name and release as uname reports them.
std::string kernelRelease();

}  // namespace kestrum::linux
