// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work that changes threads through a library the thread checker cannot see into (GLib's
// queues and main loop, libmpv's callbacks) is handed over at a token, usually the
// address of what carries the work: everything the sending thread did before
// handOver(token) happens before what the receiving thread does after takeOver(token).
// Outside a thread-checked build both are nothing.

#if defined(__SANITIZE_THREAD__)
#define KESTRUM_THREAD_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRUM_THREAD_CHECKED 1
#endif
#endif

#ifdef KESTRUM_THREAD_CHECKED
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace kestrum {

inline void handOver([[maybe_unused]] const void* token) {
#ifdef KESTRUM_THREAD_CHECKED
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void takeOver([[maybe_unused]] const void* token) {
#ifdef KESTRUM_THREAD_CHECKED
    __tsan_acquire(const_cast<void*>(token));
#endif
}

}  // namespace kestrum
