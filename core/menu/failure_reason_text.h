// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrum {

// Why a stream failed, in the listener's language. The platform names failures in fixed
// English phrases; one it does not know (an HTTP status, a library's own message) is
// shown as it is.
std::string localizedFailureReason(const std::string& reason);

}  // namespace kestrum
