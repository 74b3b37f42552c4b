// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/files/file_watch.h"

#include <gio/gio.h>

#include <utility>

namespace kestrum::linux {
namespace {

// The folder is watched rather than the file: an editor that saves by writing a new file
// and renaming it over the old one would leave a watch on the file itself behind.
struct FileWatch {
    GFile* file = nullptr;
    GFileMonitor* monitor = nullptr;
    guint settleSource = 0;
    guint settleMs = 300;
    std::function<void()> changed;

    ~FileWatch() {
        if (settleSource) g_source_remove(settleSource);
        if (monitor) {
            g_signal_handlers_disconnect_by_data(monitor, this);
            g_file_monitor_cancel(monitor);
            g_object_unref(monitor);
        }
        if (file) g_object_unref(file);
    }

    static void onEvent(GFileMonitor*, GFile* subject, GFile* other, GFileMonitorEvent event,
                        gpointer data) {
        auto* watch = static_cast<FileWatch*>(data);
        bool ours = (subject && g_file_equal(subject, watch->file)) ||
                    (other && g_file_equal(other, watch->file));
        if (!ours || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
        // Every event starts the settle time again: a save is several of them.
        if (watch->settleSource) g_source_remove(watch->settleSource);
        watch->settleSource = g_timeout_add(watch->settleMs, &FileWatch::settled, watch);
    }

    static gboolean settled(gpointer data) {
        auto* watch = static_cast<FileWatch*>(data);
        watch->settleSource = 0;
        if (auto changed = watch->changed) changed();
        return G_SOURCE_REMOVE;
    }
};

}  // namespace

std::shared_ptr<void> watchFile(const std::string& path, std::function<void()> changed,
                                std::chrono::milliseconds settle) {
    auto watch = std::make_shared<FileWatch>();
    watch->file = g_file_new_for_path(path.c_str());
    watch->settleMs = static_cast<guint>(settle.count());
    watch->changed = std::move(changed);
    GFile* folder = g_file_get_parent(watch->file);
    if (!folder) return watch;
    watch->monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(folder);
    if (watch->monitor)
        g_signal_connect(watch->monitor, "changed", G_CALLBACK(&FileWatch::onEvent), watch.get());
    return watch;
}

}  // namespace kestrum::linux
