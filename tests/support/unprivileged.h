// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrum::testing {

// Runs work where file permissions bind: as the unprivileged user "nobody" in a child
// process when the tests run as root (as CI does), who is first given the paths to work
// in; in this process otherwise. Gives what work returned, or "failed to run" when the
// child could not.
inline std::string runUnprivileged(const std::function<std::string()>& work,
                                   const std::vector<std::filesystem::path>& givenToIt = {}) {
    if (::geteuid() != 0) return work();
    constexpr uid_t kNobody = 65534;
    for (const auto& path : givenToIt) {
        if (::chown(path.c_str(), kNobody, kNobody) != 0) return "failed to run";
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
                if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return "failed to run";
    }
    int pipe[2];
    if (::pipe(pipe) != 0) return "failed to run";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        std::string result = work();
        ssize_t written = ::write(pipe[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, got);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "failed to run";
}

}  // namespace kestrum::testing
