// SPDX-License-Identifier: GPL-3.0-or-later
// A libcurl that cannot be loaded fails the requests with the reason, never the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

#include "platform/linux/curl/curl_library.h"
#include "platform/linux/curl/curl_url_session.h"

namespace kestrum::linux {
namespace {

// What two requests through a session over `file` fail with, joined by a newline, or
// what went wrong. In a child process: the library is loaded once per process.
std::string problemsWithLibrary(const std::string& file) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        useCurlLibraryFile(file);
        std::string told;
        {
            CurlURLSession session;
            for (int i = 0; i < 2; ++i) {
                std::promise<URLResponse> done;
                auto answer = done.get_future();
                URLRequest request;
                request.url = "http://127.0.0.1:9/";
                session.send(request, [&done](URLResponse r) { done.set_value(std::move(r)); });
                if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                    _exit(2);
                URLResponse response = answer.get();
                if (response.completed) _exit(3);
                told += response.problem + "\n";
            }
        }
        if (told != curlLibraryProblem() + "\n" + curlLibraryProblem() + "\n") _exit(4);
        if (write(pipeFds[1], told.data(), told.size()) < 0) _exit(5);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string told;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "the process crashed";
    if (WEXITSTATUS(status) != 0) return "the child failed: " + std::to_string(WEXITSTATUS(status));
    return told;
}

TEST(CurlLibrary, AMissingLibraryOrEntryPointFailsEachRequestWithTheReason) {
    struct Case {
        std::string file;
        std::string reason;
    };
    for (const Case& c : {Case{"libcurl-not-installed.so.4",
                               "libcurl could not be loaded: libcurl-not-installed.so.4: "},
                          // A library that is there but is not libcurl.
                          Case{"libz.so.1", "libcurl lacks curl_global_init: "}}) {
        std::string told = problemsWithLibrary(c.file);
        EXPECT_EQ(told.rfind(c.reason, 0), 0u) << told;
        EXPECT_EQ(told.substr(0, told.size() / 2), told.substr(told.size() / 2)) << told;
    }
}

}  // namespace
}  // namespace kestrum::linux
