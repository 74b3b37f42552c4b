// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mainloop/glib_dispatcher.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/shell/thread_handover.h"

namespace kestrum::linux {

// Shared with every queued task, so a task still running when the dispatcher is gone
// (left behind at the shutdown's bound) has somewhere to say it has finished.
struct BackgroundPool {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;      // guarded by mutex
    bool closed = false;  // guarded by mutex
};

namespace {

struct PoolTask {
    std::shared_ptr<BackgroundPool> pool;
    Task task;
};

// The pool whose task this thread runs, if any.
thread_local const BackgroundPool* runningFor = nullptr;

void runTaskInPool(gpointer data, gpointer) {
    takeOver(data);
    std::unique_ptr<PoolTask> job(static_cast<PoolTask*>(data));
    auto& pool = *job->pool;
    {
        std::lock_guard lock(pool.mutex);
        // Shut down while it waited for a thread: dropped unrun.
        if (pool.closed) return;
        ++pool.running;
    }
    runningFor = &pool;
    job->task();
    runningFor = nullptr;
    // What the task holds goes before it counts as finished, so a shutdown that saw it
    // finish sees nothing of it left.
    job->task = nullptr;
    {
        std::lock_guard lock(pool.mutex);
        --pool.running;
    }
    pool.finished.notify_all();
}

gboolean runTaskOnMain(gpointer data) {
    takeOver(data);
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

// A source may go unrun (its context went first), and is then let go on whichever thread
// drops it.
void deleteTask(gpointer data) {
    takeOver(data);
    delete static_cast<Task*>(data);
}

}  // namespace

GLibDispatcher::GLibDispatcher()
    : state_(std::make_shared<BackgroundPool>()),
      pool_(g_thread_pool_new(runTaskInPool, nullptr, 4, FALSE, nullptr)) {}

GLibDispatcher::~GLibDispatcher() {
    bool shutAlready;
    {
        std::lock_guard lock(state_->mutex);
        shutAlready = state_->closed;
    }
    // A task left behind by an earlier shutdown is not waited for a second time.
    if (!shutAlready) shutDown();
    // Tasks still queued drop themselves as a thread takes them; the pool goes once its
    // threads are done, without holding this thread.
    g_thread_pool_free(pool_, FALSE, FALSE);
}

bool GLibDispatcher::shutDown(std::chrono::milliseconds bound) {
    // A task that lets go of the dispatcher's last holder shuts it down from inside; it
    // cannot wait for itself.
    const int own = runningFor == state_.get() ? 1 : 0;
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    if (state_->finished.wait_for(lock, bound, [&] { return state_->running == own; })) return true;
    const int left = state_->running - own;
    lock.unlock();
    g_warning("%d background task(s) still running after %lld ms; not waiting for them", left,
              static_cast<long long>(bound.count()));
    return false;
}

void GLibDispatcher::runOnMain(Task task) {
    // An idle source always runs later on the thread that iterates the default context;
    // g_main_context_invoke would run the task at once on a caller that can acquire it.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* held = new Task(std::move(task));
    g_source_set_callback(source, runTaskOnMain, held, deleteTask);
    // Last before the main loop can see it: the source and its callback record, which
    // the main loop frees after the run, are part of what is handed over.
    handOver(held);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void GLibDispatcher::runOnMainAfter(std::chrono::milliseconds delay, Task task) {
    auto milliseconds =
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* held = new Task(std::move(task));
    g_source_set_callback(source, runTaskOnMain, held, deleteTask);
    // Last before the main loop can see it: the source and its callback record, which
    // the main loop frees after the run, are part of what is handed over.
    handOver(held);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void GLibDispatcher::runInBackground(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;  // the task (and what it holds) goes here, unrun
    }
    auto* job = new PoolTask{state_, std::move(task)};
    handOver(job);
    g_thread_pool_push(pool_, job, nullptr);
}

}  // namespace kestrum::linux
