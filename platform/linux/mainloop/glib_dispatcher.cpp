// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mainloop/glib_dispatcher.h"

#include <algorithm>
#include <memory>

namespace kestrum::linux {
namespace {

void runTaskInPool(gpointer data, gpointer) {
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    (*task)();
}

gboolean runTaskOnMain(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) {
    delete static_cast<Task*>(data);
}

}  // namespace

GLibDispatcher::GLibDispatcher()
    : pool_(g_thread_pool_new(runTaskInPool, nullptr, 4, FALSE, nullptr)) {}

GLibDispatcher::~GLibDispatcher() {
    g_thread_pool_free(pool_, TRUE, FALSE);
}

void GLibDispatcher::runOnMain(Task task) {
    // An idle source always runs later on the thread that iterates the default context;
    // g_main_context_invoke would run the task at once on a caller that can acquire it.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTaskOnMain, new Task(std::move(task)), deleteTask);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void GLibDispatcher::runOnMainAfter(std::chrono::milliseconds delay, Task task) {
    auto milliseconds =
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTaskOnMain, new Task(std::move(task)), deleteTask);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void GLibDispatcher::runInBackground(Task task) {
    g_thread_pool_push(pool_, new Task(std::move(task)), nullptr);
}

}  // namespace kestrum::linux
