// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrum::linux {

// Why libcurl cannot be used ("libcurl could not be loaded: <loader's reason>", or an
// entry point it lacks); empty when it can. Loads the library if that has not happened
// yet. Without it every request fails with this reason; the process goes on.
std::string curlLibraryProblem();

// Loads this file instead of libcurl.so.4; only before the first request (tests).
void useCurlLibraryFile(std::string file);

}  // namespace kestrum::linux
