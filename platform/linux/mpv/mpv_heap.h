// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace kestrum::linux {

// mpv zeroes a 10 MiB buffer to recognise the format of every stream it opens. Served
// from pages the process has never touched, that is some 2,500 page faults: 30 ms and
// more before each channel's first sound, more than the rest of a switch. Served from
// heap pages already present, it is a plain memset of a millisecond or two.

// The process heap keeps blocks of that size instead of mapping and unmapping each, and
// does not give a freed block back by itself: the pool trims it once switching has
// calmed down. One arena serves every thread, so mpv's many short-lived threads neither
// pin pages in arenas of their own nor miss the block another thread freed.
void keepStreamOpeningBlocksInHeap();

// Leaves a reserve at the heap's top advised for transparent huge pages, untouched, so
// it costs address space only: a stream's opening then faults most of its block in
// 2 MiB at a time, a few faults instead of thousands. To be done again after the heap
// is trimmed, which gives the reserve back. Without huge pages on the system, nothing
// changes.
void reserveHugePagesAtHeapTop();

// Touches and frees a block big enough for a stream's opening, so the heap holds it
// ready (e.g. when the menu opens, shortly before a channel is likely chosen).
void warmHeapForStreamOpening();

}  // namespace kestrum::linux
