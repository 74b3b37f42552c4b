// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/files/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// mkostemp's template ends in six characters that it replaces.
constexpr std::size_t temporarySuffixLength = 6;

// Hidden and unique, so concurrent writers never share a temporary file and a
// leftover from a crash neither shows nor gets in the way.
std::string temporaryPrefix(const std::filesystem::path& path) {
    return "." + path.filename().string() + ".";
}

std::chrono::system_clock::time_point modificationTime(const struct stat& info) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// A rename is only durable once the folder's entry is on disk too.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                         unsigned permissions, std::string* failure) {
    auto fail = [failure](int error) {
        if (failure) *failure = std::strerror(error);
        return false;
    };
    const auto folder = path.parent_path();
    // A folder that cannot be made is the cause to report (a read-only parent says
    // "Permission denied"), not the missing folder the next step would find.
    std::error_code madeFolder;
    std::filesystem::create_directories(folder, madeFolder);
    if (madeFolder && !std::filesystem::is_directory(folder)) return fail(madeFolder.value());

    std::string temporary = (folder / (temporaryPrefix(path) + "XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno);
    // Held until the rename, so that a cleaner in another process never takes the file
    // for a leftover while it is being written.
    ::flock(fd, LOCK_EX);

    bool written = ::fchmod(fd, static_cast<mode_t>(permissions)) == 0 && writeAll(fd, content) &&
                   ::fsync(fd) == 0;
    bool renamed = written && std::rename(temporary.c_str(), path.c_str()) == 0;
    int error = errno;
    if (!renamed) ::unlink(temporary.c_str());
    ::close(fd);
    if (!renamed) return fail(error);
    syncFolder(folder);
    return true;
}

namespace {

// Removes the temporary files in the folder whose names pass the test and that nobody
// writes any more: unlocked and unchanged for a few seconds.
template <class IsTemporary>
int removeStaleFiles(const std::filesystem::path& folder, IsTemporary isTemporary) {
    const auto quiet = std::chrono::seconds(5);
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto& entry = *it;
        if (!isTemporary(entry.path().filename().string())) continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                     std::chrono::system_clock::now() - modificationTime(opened) > quiet &&
                     ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                     // Still the file that was checked, not a new one under the same name.
                     ::lstat(entry.path().c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                     named.st_ino == opened.st_ino;
        if (stale && ::unlink(entry.path().c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace

int removeStaleTemporaryFiles(const std::filesystem::path& path) {
    const std::string prefix = temporaryPrefix(path);
    return removeStaleFiles(path.parent_path(), [&](const std::string& name) {
        return name.size() == prefix.size() + temporarySuffixLength && name.rfind(prefix, 0) == 0;
    });
}

int removeStaleTemporaryFilesIn(const std::filesystem::path& folder) {
    // ".<name>.XXXXXX", as writeFileAtomically names them.
    return removeStaleFiles(folder, [](const std::string& name) {
        return name.size() > 2 + temporarySuffixLength && name[0] == '.' &&
               name[name.size() - temporarySuffixLength - 1] == '.';
    });
}

}  // namespace kestrum::linux
