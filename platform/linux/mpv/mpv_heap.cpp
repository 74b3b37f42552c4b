// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kestrum::linux {
namespace {

// mpv's format probe asks for 10 MiB and a little padding. A little more is warmed, as
// small allocations may nibble at the free block before the stream opens.
constexpr std::size_t kStreamOpeningBytes = std::size_t{11} << 20;
// Blocks up to this size come from the heap, so a freed probe buffer can be reused.
constexpr int kLargestHeapBlock = 16 << 20;
// Free memory at the top of the heap is kept up to this much; more goes back at once.
constexpr int kHeapTopKept = 24 << 20;
// Transparent huge pages: one fault maps 2 MiB.
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// The reserve at the heap's top: a stream's opening block and some room for what else
// comes from the top meanwhile. The advice starts at the first huge-page boundary past
// the reserve's first page (the heap's own bookkeeping, already touched), so up to 2 MiB
// of the block stay in ordinary pages.
constexpr std::size_t kReserveBytes = std::size_t{14} << 20;
constexpr std::uintptr_t kBookkeeping = 4096;

}  // namespace

void keepStreamOpeningBlocksInHeap() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kHeapTopKept);
}

void reserveHugePagesAtHeapTop() {
    void* block = std::malloc(kReserveBytes);
    if (!block) return;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (address + kBookkeeping + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (address + kReserveBytes) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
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
