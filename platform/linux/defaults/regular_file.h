// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrum::linux {

// What identifies one version of a file: a replacement (new inode), a write in place
// (size, modification or change time) or a different file at the path all change it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const;
};

// The stamp of what the path names now; none when nothing is there or it cannot be seen.
std::optional<FileStamp> stampOf(const std::filesystem::path& path);

// Why a file's content was not read.
enum class FileRefusal {
    none,
    missing,
    notRegular,  // a directory, FIFO, socket or device
    tooLarge,
    unreadable,
};

struct RegularFileRead {
    std::optional<std::string> content;  // set exactly when refusal is none
    FileRefusal refusal = FileRefusal::none;
    // The stamp of the file as it was opened; none when it could not be opened.
    std::optional<FileStamp> stamp;
    // What the path is when it is not a regular file ("a directory"), or the system's
    // reason when the file could not be read.
    std::string detail;
};

// Reads a regular file of at most maxBytes without ever waiting on it: the path is
// opened without blocking and checked before a byte is read, so a FIFO, a device or a
// directory put in its place is refused at once, and so is a file larger than the cap
// (also one that grows past it while being read).
RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// A few words for the user: "file missing", "a directory, not a file", "larger than
// 4 MiB", "cannot be read (Permission denied)". Empty when nothing was refused.
std::string describeRefusal(const RegularFileRead& read, std::size_t maxBytes);

}  // namespace kestrum::linux
