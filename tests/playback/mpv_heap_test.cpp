// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/linux/mpv/mpv_heap.h"
#include "tests/support/process_usage.h"

namespace kestrum::linux {
namespace {

// Memory of this process mapped in transparent huge pages, in KiB.
long anonHugePagesKiB() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    long total = 0;
    while (std::getline(smaps, line)) {
        if (line.rfind("AnonHugePages:", 0) == 0) total += std::stol(line.substr(14));
    }
    return total;
}

bool hugePagesOnRequest() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    return modes.find("[always]") != std::string::npos ||
           modes.find("[madvise]") != std::string::npos;
}

// The reserve at the heap's top costs no memory while the player idles, and the block a
// stream's opening zeroes is then mostly mapped in huge pages: a few faults, not 2,500.
TEST(MpvHeap, ReserveCostsNothingUntilUsedAndServesAnOpeningBlockInHugePages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer has its own allocator";
#endif
    if (!hugePagesOnRequest()) GTEST_SKIP() << "transparent huge pages are off on this system";
    keepStreamOpeningBlocksInHeap();
    const long before = testing::processStatus("RssAnon");
    reserveHugePagesAtHeapTop();
    EXPECT_LE(testing::processStatus("RssAnon"), before + 256) << "the reserve was touched";

    const long hugeBefore = anonHugePagesKiB();
    constexpr std::size_t kOpeningBlock = (std::size_t{10} << 20) + 64;  // mpv's probe buffer
    void* block = nullptr;
    ASSERT_EQ(posix_memalign(&block, 64, kOpeningBlock), 0);
    std::memset(block, 0, kOpeningBlock);
    const long huge = anonHugePagesKiB() - hugeBefore;
    EXPECT_EQ(static_cast<volatile unsigned char*>(block)[kOpeningBlock - 1], 0);
    std::free(block);
    EXPECT_GE(huge, 6 * 1024) << "KiB of the 10 MiB block in huge pages";
}

}  // namespace
}  // namespace kestrum::linux
