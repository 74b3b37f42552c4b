// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_heap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrum::linux {
namespace {

// mpv's format probe asks for 10 MiB and a little padding. A little more is warmed, as
// small allocations may nibble at the free block before the stream opens.
constexpr std::size_t kStreamOpeningBytes = std::size_t{11} << 20;
// Blocks up to this size come from the heap, so a freed probe buffer can be reused.
constexpr int kLargestHeapBlock = 16 << 20;
// Free memory at the top of the heap is kept up to this much; more goes back at once.
constexpr int kHeapTopKept = 16 << 20;

}  // namespace

void keepStreamOpeningBlocksInHeap() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kHeapTopKept);
}

void warmHeapForStreamOpening() {
    void* block = std::malloc(kStreamOpeningBytes);
    if (!block) return;
    // One store per page faults the page in; volatile, so the compiler cannot drop the
    // block as unused.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* bytes = static_cast<volatile unsigned char*>(block);
    for (std::size_t offset = 0; offset < kStreamOpeningBytes; offset += page) bytes[offset] = 0;
    std::free(block);
}

}  // namespace kestrum::linux
