// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrum::linux {

// Keeps a document that was refused under a name of its own beside it,
// "<name>.invalid-<UTC time>" ("defaults.json.invalid-20261217T145516Z"), before the
// document is replaced, and removes the oldest of those beyond `keep`. The document
// itself stays where it is. Gives the kept file's path; none, with the system's reason in
// `failure`, when it could not be kept.
std::optional<std::filesystem::path> keepRefusedDocument(const std::filesystem::path& document,
                                                         std::size_t keep, std::string& failure);

}  // namespace kestrum::linux
