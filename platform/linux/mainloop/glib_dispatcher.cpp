#include "platform/linux/mainloop/glib_dispatcher.h"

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

void deleteTask(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

GLibDispatcher::GLibDispatcher()
    : pool_(g_thread_pool_new(runTaskInPool, nullptr, 4, FALSE, nullptr)) {}

GLibDispatcher::~GLibDispatcher() { g_thread_pool_free(pool_, TRUE, FALSE); }

void GLibDispatcher::runOnMain(Task task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runTaskOnMain, new Task(std::move(task)),
                               deleteTask);
}

void GLibDispatcher::runInBackground(Task task) {
    g_thread_pool_push(pool_, new Task(std::move(task)), nullptr);
}

}  // namespace kestrum::linux
