#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::linux {

// The whole content of a regular file; none when it is missing, not a regular file or
// cannot be read to the end.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Replaces the file's content so that a reader sees either the old or the new content,
// never a mix or a truncated file, even if the process dies or the disk fills up midway:
// the content goes to a temporary file beside it, reaches the disk, and is then renamed
// over the old one. Creates the folder when missing. False when any step was refused;
// the old file is then untouched and no temporary file is left behind.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content);

}  // namespace kestrum::linux
