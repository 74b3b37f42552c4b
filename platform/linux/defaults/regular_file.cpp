// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/defaults/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kestrum::linux {
namespace {

// Reads a whole file into memory under a size cap, and stamps file versions so that a caller can
// tell when to read again. A read goes through one descriptor: open, fstat, type check, size
// check, then the loop, so the stamp, the checks and the bytes concern the same opened file even
// if another is renamed over the path meanwhile. Stamps taken by path and by descriptor are filled
// by the same helper and so compare field by field. A failed read comes back as a refusal, which
// describeRefusal puts into words.
FileStamp stampFrom(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "a special file";
}

// For failures before a stamp exists; later ones fill in the result directly, so that it keeps the
// stamp of the opened file.
RegularFileRead refused(FileRefusal refusal, std::string detail = {}) {
    RegularFileRead read;
    read.refusal = refusal;
    read.detail = std::move(detail);
    return read;
}

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Only whole multiples are shortened: 1048576 gives "1 MiB", 1500000 gives "1500000 bytes".
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

std::optional<FileStamp> stampOf(const std::filesystem::path& path) {
    struct stat info {};
    // Follows symbolic links, as the open in readRegularFile does, so both stamp the link's
    // target.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return stampFrom(info);
}

RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO with no writer returns at once instead of
    // waiting for one; the flag has no effect on reading a regular file.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Saved at once, since later library calls may overwrite errno.
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return refused(FileRefusal::missing);
        if (error == ENXIO) return refused(FileRefusal::notRegular, "a socket");
        return refused(FileRefusal::unreadable, std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return refused(FileRefusal::unreadable, std::strerror(errno));
    }
    RegularFileRead read;
    read.stamp = stampFrom(info);
    if (!S_ISREG(info.st_mode)) {
        read.refusal = FileRefusal::notRegular;
        read.detail = kindOf(info.st_mode);
        return read;
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        read.refusal = FileRefusal::tooLarge;
        return read;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read.refusal = FileRefusal::unreadable;
            read.detail = std::strerror(errno);
            return read;
        }
        if (n == 0) break;
        // The size from fstat is only a snapshot, so the cap is checked again for each chunk: with
        // a cap of 100 and 90 bytes held, 10 more are taken and 11 refuse the file.
        if (content.size() + static_cast<std::size_t>(n) > maxBytes) {
            read.refusal = FileRefusal::tooLarge;
            return read;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    // Set only after end of file, so a partial read never reaches the caller as content.
    read.content = std::move(content);
    return read;
}

std::string describeRefusal(const RegularFileRead& read, std::size_t maxBytes) {
    switch (read.refusal) {
        case FileRefusal::none:
            return {};
        case FileRefusal::missing:
            return "file missing";
        case FileRefusal::notRegular:
            return read.detail + ", not a file";
        case FileRefusal::tooLarge:
            return "larger than " + sizeText(maxBytes);
        case FileRefusal::unreadable:
            return "cannot be read (" + read.detail + ")";
    }
    return {};
}

}  // namespace kestrum::linux
