// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrum::linux {

// Why libmpv cannot be used (it is missing, or lacks an entry point); empty when it can.
// Loads the library if that has not happened yet.
std::string mpvLibraryProblem();

}  // namespace kestrum::linux
