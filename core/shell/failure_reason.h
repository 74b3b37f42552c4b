// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace kestrum {

// The words a failure carries for the user: the what() of a standard exception, on one
// line and at most maxBytes long (cut between characters); empty for anything else. The
// text comes from whoever threw, so it is bounded before a menu or a log shows it.
std::string failureReason(const std::exception_ptr& error, std::size_t maxBytes = 200);

}  // namespace kestrum
