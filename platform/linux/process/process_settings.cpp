// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/process/process_settings.h"

#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <initializer_list>

#include "platform/linux/mpv/mpv_heap.h"

namespace kestrum::linux {

bool heapTuningWanted(const char* value) {
    if (!value) return true;
    for (const char* off : {"0", "off", "no", "false"})
        if (strcasecmp(value, off) == 0) return false;
    return true;
}

void applyProcessSettings() {
    // Always, whatever KESTRUM_HEAP_TUNING says: libmpv refuses to start unless numbers
    // are formatted the C way. The rest of the locale (messages, text) is the user's;
    // the string table keeps this category as it finds it.
    std::setlocale(LC_NUMERIC, "C");
    // mpv spreads its allocations over a heap arena per thread, and every stream brings
    // new threads: long-lived allocations of the playing core then pin pages in many
    // arenas, and a burst of switches left tens of MiB that could never be given back.
    // One arena keeps the heap compact; an audio player hardly contends for it. The
    // buffer each stream's opening needs stays in it for the next stream. Set before any
    // thread allocates: threads that allocated earlier keep arenas of their own.
    if (heapTuningWanted(std::getenv(kHeapTuningVariable))) keepStreamOpeningBlocksInHeap();
}

}  // namespace kestrum::linux
