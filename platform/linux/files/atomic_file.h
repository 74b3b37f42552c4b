// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrum::linux {

// Replaces the file's content so that a reader sees either the old or the new content,
// never a mix or a truncated file, even if the process dies or the disk fills up midway:
// the content goes to a temporary file beside it, reaches the disk, and is then renamed
// over the old one. Creates the folder when missing. False when any step was refused;
// the old file is then untouched and no temporary file is left behind. The new file has
// the given permissions (the user's alone unless said otherwise). On failure, `failure`
// (when given) receives the system's reason ("No space left on device").
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                         unsigned permissions = 0600, std::string* failure = nullptr);

// Removes the temporary files that writers of this path left behind when they were
// killed midway. A writer holds a lock on its temporary file until it has renamed it,
// so a file that is unlocked and has not changed for a few seconds belongs to nobody.
// Returns how many were removed.
int removeStaleTemporaryFiles(const std::filesystem::path& path);
// The same for every file written in the folder, for folders the program alone writes
// (its caches).
int removeStaleTemporaryFilesIn(const std::filesystem::path& folder);

}  // namespace kestrum::linux
