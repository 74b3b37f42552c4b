/*
 * Reads a file into one string, and replaces a file by filling a hidden sibling and renaming it
 * over the target. The order write, fsync, close, rename, folder fsync matters: a rename ahead of
 * the flush could leave the name on incomplete data after a power loss. Failures come back as
 * nullopt or false, without the cause.
 */
#include "platform/linux/defaults/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace kestrum::linux {
namespace {

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part: of 10 bytes with 4 taken, the last 6 go round again.
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A rename is only durable once the folder's entry is on disk too.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Checks the open descriptor, not the path, so the file tested is the one read; a directory
    // opens read-only but stops here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view content) {
    const auto folder = path.parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    // Hidden and unique, so concurrent writers never share a temporary file and a
    // leftover from a crash neither shows nor gets in the way.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // Fills in the X's in place, so temporary then holds the real name that rename and unlink
    // need.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;

    bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    // close comes first so that it runs even after a failed write; the other way round, && would
    // skip it.
    written = (::close(fd) == 0) && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

}  // namespace kestrum::linux
