// libmpv is loaded when it is first needed instead of when the program starts: it brings
// some two hundred libraries (the whole of ffmpeg and its codecs), and mapping them held
// the tray item back by well over 100 ms at every launch. The load happens with the first
// core, which the engine's pool makes on its own thread when the menu opens (or, at the
// latest, when the first stream is asked for).
//
// These definitions stand in for libmpv's entry points; each forwards to the library,
// loading it on first use.
#include <dlfcn.h>
#include <mpv/client.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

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
};

template <class Function>
void bind(void* handle, Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (!slot) {
        std::fprintf(stderr, "libmpv lacks %s: %s\n", name, dlerror());
        std::abort();
    }
}

const MpvLibrary& library() {
    static MpvLibrary loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Without its media library the player cannot work at all; say so plainly.
            std::fprintf(stderr, "cannot load libmpv.so.2 (Debian package libmpv2): %s\n", dlerror());
            std::abort();
        }
        bind(handle, loaded.create, "mpv_create");
        bind(handle, loaded.initialize, "mpv_initialize");
        bind(handle, loaded.terminateDestroy, "mpv_terminate_destroy");
        bind(handle, loaded.createClient, "mpv_create_client");
        bind(handle, loaded.destroy, "mpv_destroy");
        bind(handle, loaded.setProperty, "mpv_set_property");
        bind(handle, loaded.setOptionString, "mpv_set_option_string");
        bind(handle, loaded.commandAsync, "mpv_command_async");
        bind(handle, loaded.getProperty, "mpv_get_property");
        bind(handle, loaded.getPropertyString, "mpv_get_property_string");
        bind(handle, loaded.setPropertyAsync, "mpv_set_property_async");
        bind(handle, loaded.setWakeupCallback, "mpv_set_wakeup_callback");
        bind(handle, loaded.waitEvent, "mpv_wait_event");
        bind(handle, loaded.free, "mpv_free");
        bind(handle, loaded.freeNodeContents, "mpv_free_node_contents");
    });
    return loaded;
}

}  // namespace

extern "C" {

mpv_handle* mpv_create(void) { return library().create(); }
int mpv_initialize(mpv_handle* ctx) { return library().initialize(ctx); }
void mpv_terminate_destroy(mpv_handle* ctx) { library().terminateDestroy(ctx); }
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
int mpv_set_property_async(mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format,
                           void* data) {
    return library().setPropertyAsync(ctx, reply_userdata, name, format, data);
}
void mpv_set_wakeup_callback(mpv_handle* ctx, void (*cb)(void* d), void* d) {
    library().setWakeupCallback(ctx, cb, d);
}
mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) { return library().waitEvent(ctx, timeout); }
void mpv_free(void* data) { library().free(data); }
void mpv_free_node_contents(mpv_node* node) { library().freeNodeContents(node); }

}  // extern "C"
