// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace kestrum::linux {

// The value of a desktop entry's Exec key that runs exactly this argument vector:
// arguments with reserved characters are double-quoted with `"`, `` ` ``, `$` and `\`
// escaped, "%" is doubled so no field code is expanded, and the line is then escaped
// as a desktop entry string value.
std::string desktopEntryExecValue(const std::vector<std::string>& argv);

// A desktop entry string value (no newline or control characters left raw).
std::string desktopEntryStringValue(const std::string& text);

}  // namespace kestrum::linux
