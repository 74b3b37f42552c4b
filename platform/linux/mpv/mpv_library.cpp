// SPDX-License-Identifier: GPL-3.0-or-later
// libmpv is loaded when it is first needed instead of when the program starts: it brings
// some two hundred libraries (the whole of ffmpeg and its codecs), and mapping them held
// the tray item back by well over 100 ms at every launch. The load happens with the first
// core, which the engine's pool makes on its own thread when the menu opens (or, at the
// latest, when the first stream is asked for).
//
// These definitions stand in for libmpv's entry points; each forwards to the library,
// loading it on first use.
#include "platform/linux/mpv/mpv_library.h"

#include <dlfcn.h>
#include <mpv/client.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/linux/log/glib_log.h"
#include "platform/linux/mpv/audio_outputs.h"

namespace {

struct MpvLibrary {
    decltype(&mpv_create) create;
    decltype(&mpv_initialize) initialize;
    decltype(&mpv_terminate_destroy) terminateDestroy;
    decltype(&mpv_create_client) createClient;
    decltype(&mpv_destroy) destroy;
    decltype(&mpv_set_property) setProperty;
    decltype(&mpv_set_option_string) setOptionString;
    decltype(&mpv_command_async) commandAsync;
    decltype(&mpv_get_property) getProperty;
    decltype(&mpv_get_property_string) getPropertyString;
    decltype(&mpv_set_property_async) setPropertyAsync;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback;
    decltype(&mpv_wait_event) waitEvent;
    decltype(&mpv_free) free;
    decltype(&mpv_free_node_contents) freeNodeContents;
    decltype(&mpv_request_log_messages) requestLogMessages;
    decltype(&mpv_observe_property) observeProperty;
    decltype(&mpv_hook_add) hookAdd;
    decltype(&mpv_hook_continue) hookContinue;
    // Empty when every entry point was found.
    std::string problem;
};

template <class Function>
void bind(void* handle, Function& slot, const char* name, std::string& problem) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (!slot && problem.empty()) problem = std::string("libmpv.so.2 lacks ") + name;
}

const MpvLibrary& library() {
    static MpvLibrary loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Without its media library nothing can play, but the rest of the program
            // works: every stream then fails with this reason, said once here.
            const char* error = dlerror();
            loaded.problem = std::string("cannot load libmpv.so.2 (Debian package libmpv2): ") +
                             (error ? error : "not found");
            kestrum::linux::logWarning("kestrum-mpv", loaded.problem);
            return;
        }
        kestrum::linux::quietAlsaMessages();
        std::string& problem = loaded.problem;
        bind(handle, loaded.create, "mpv_create", problem);
        bind(handle, loaded.initialize, "mpv_initialize", problem);
        bind(handle, loaded.terminateDestroy, "mpv_terminate_destroy", problem);
        bind(handle, loaded.createClient, "mpv_create_client", problem);
        bind(handle, loaded.destroy, "mpv_destroy", problem);
        bind(handle, loaded.setProperty, "mpv_set_property", problem);
        bind(handle, loaded.setOptionString, "mpv_set_option_string", problem);
        bind(handle, loaded.commandAsync, "mpv_command_async", problem);
        bind(handle, loaded.getProperty, "mpv_get_property", problem);
        bind(handle, loaded.getPropertyString, "mpv_get_property_string", problem);
        bind(handle, loaded.setPropertyAsync, "mpv_set_property_async", problem);
        bind(handle, loaded.setWakeupCallback, "mpv_set_wakeup_callback", problem);
        bind(handle, loaded.waitEvent, "mpv_wait_event", problem);
        bind(handle, loaded.free, "mpv_free", problem);
        bind(handle, loaded.freeNodeContents, "mpv_free_node_contents", problem);
        bind(handle, loaded.requestLogMessages, "mpv_request_log_messages", problem);
        bind(handle, loaded.observeProperty, "mpv_observe_property", problem);
        bind(handle, loaded.hookAdd, "mpv_hook_add", problem);
        bind(handle, loaded.hookContinue, "mpv_hook_continue", problem);
        if (!problem.empty()) kestrum::linux::logWarning("kestrum-mpv", problem);
    });
    return loaded;
}

}  // namespace

namespace kestrum::linux {

std::string mpvLibraryProblem() {
    return library().problem;
}

}  // namespace kestrum::linux

extern "C" {

// Without the library no core is ever made, so the other entry points are never reached.
mpv_handle* mpv_create(void) {
    return library().problem.empty() ? library().create() : nullptr;
}
int mpv_initialize(mpv_handle* ctx) {
    return library().initialize(ctx);
}
void mpv_terminate_destroy(mpv_handle* ctx) {
    library().terminateDestroy(ctx);
}
mpv_handle* mpv_create_client(mpv_handle* ctx, const char* name) {
    return library().createClient(ctx, name);
}
void mpv_destroy(mpv_handle* ctx) {
    library().destroy(ctx);
}
int mpv_set_property(mpv_handle* ctx, const char* name, mpv_format format, void* data) {
    return library().setProperty(ctx, name, format, data);
}
int mpv_set_option_string(mpv_handle* ctx, const char* name, const char* data) {
    return library().setOptionString(ctx, name, data);
}
int mpv_command_async(mpv_handle* ctx, uint64_t reply_userdata, const char** args) {
    return library().commandAsync(ctx, reply_userdata, args);
}
int mpv_get_property(mpv_handle* ctx, const char* name, mpv_format format, void* data) {
    return library().getProperty(ctx, name, format, data);
}
char* mpv_get_property_string(mpv_handle* ctx, const char* name) {
    return library().getPropertyString(ctx, name);
}
int mpv_set_property_async(mpv_handle* ctx, uint64_t reply_userdata, const char* name,
                           mpv_format format, void* data) {
    return library().setPropertyAsync(ctx, reply_userdata, name, format, data);
}
void mpv_set_wakeup_callback(mpv_handle* ctx, void (*cb)(void* d), void* d) {
    library().setWakeupCallback(ctx, cb, d);
}
mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) {
    return library().waitEvent(ctx, timeout);
}
void mpv_free(void* data) {
    library().free(data);
}
void mpv_free_node_contents(mpv_node* node) {
    library().freeNodeContents(node);
}
int mpv_request_log_messages(mpv_handle* ctx, const char* min_level) {
    return library().requestLogMessages(ctx, min_level);
}
int mpv_observe_property(mpv_handle* mpv, uint64_t reply_userdata, const char* name,
                         mpv_format format) {
    return library().observeProperty(mpv, reply_userdata, name, format);
}

int mpv_hook_add(mpv_handle* ctx, uint64_t reply_userdata, const char* name, int priority) {
    return library().hookAdd(ctx, reply_userdata, name, priority);
}
int mpv_hook_continue(mpv_handle* ctx, uint64_t id) {
    return library().hookContinue(ctx, id);
}

}  // extern "C"
