// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrum::linux {

// The system's bundle of trusted certificate authorities (PEM), the first of the places
// distributions keep it that holds a file; empty when none does. Every HTTPS client of
// the process (libcurl and libmpv) trusts the same bundle.
std::string systemCABundle();

}  // namespace kestrum::linux
