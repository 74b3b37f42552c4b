// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/process/process_settings.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kestrum::linux {
namespace {

TEST(ProcessSettings, OnlyAnExplicitNoTurnsTheHeapTuningOff) {
    struct Case {
        const char* value;
        bool tuned;
    };
    for (const Case& c :
         {Case{nullptr, true}, Case{"", true}, Case{"1", true}, Case{"yes", true}, Case{"00", true},
          Case{"0", false}, Case{"off", false}, Case{"No", false}, Case{"FALSE", false}})
        EXPECT_EQ(heapTuningWanted(c.value), c.tuned) << (c.value ? c.value : "(unset)");
}

// The heaps malloc_info reports: one per arena.
int heapArenas() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    malloc_info(0, out);
    std::fclose(out);
    int heaps = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at) ++heaps;
    std::free(text);
    return heaps;
}

// In a child, so the test process's own heap stays as it was: the settings made with
// `value` in the environment, then threads that each allocate (a thread gets an arena of
// its own unless the heap is limited to one). The child's exit status is the number of
// arenas, or 100 when the number format is not C.
int arenasAfterSettingsWith(const char* value) {
    pid_t child = fork();
    if (child == 0) {
        if (value)
            setenv(kHeapTuningVariable, value, 1);
        else
            unsetenv(kHeapTuningVariable);
        std::setlocale(LC_ALL, "C.UTF-8");
        applyProcessSettings();
        if (std::strcmp(std::setlocale(LC_NUMERIC, nullptr), "C") != 0) _exit(100);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([] {
                void* volatile block = std::malloc(4096);
                std::free(block);
            });
        for (auto& t : threads) t.join();
        _exit(heapArenas());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessSettings, TheHeapKeepsOneArenaUnlessTurnedOffAndNumbersAreAlwaysC) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer has its own allocator";
#endif
    EXPECT_EQ(arenasAfterSettingsWith(nullptr), 1);
    const int untuned = arenasAfterSettingsWith("0");
    EXPECT_NE(untuned, 100) << "numbers are not formatted the C way";
    EXPECT_GT(untuned, 1);
}

}  // namespace
}  // namespace kestrum::linux
