// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kestrum::linux {

// Calls changed on the main loop once the file at the path has changed and then been
// left alone for the settle time: written in place, replaced by a rename (as editors
// save), created or removed. Watches for as long as the handle is held.
std::shared_ptr<void> watchFile(const std::string& path, std::function<void()> changed,
                                std::chrono::milliseconds settle = std::chrono::milliseconds(300));

}  // namespace kestrum::linux
