// SPDX-License-Identifier: GPL-3.0-or-later
// libcurl is loaded when a request is first sent instead of when the program starts: it
// brings some twenty-five libraries (TLS, HTTP/2, IDN, LDAP, SSH, Kerberos...), all
// mapped and relocated before main() although the transfers they serve (analytics,
// which is off unless a collector is configured, and channel pictures) may never
// happen in a session.
//
// These definitions stand in for the libcurl entry points the session uses; each
// forwards to the library, loading it on first use.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/linux/log/glib_log.h"

namespace {

struct CurlLibrary {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
    decltype(&curl_multi_init) multiInit;
    decltype(&curl_multi_cleanup) multiCleanup;
    decltype(&curl_multi_add_handle) multiAddHandle;
    decltype(&curl_multi_remove_handle) multiRemoveHandle;
    decltype(&curl_multi_perform) multiPerform;
    decltype(&curl_multi_poll) multiPoll;
    decltype(&curl_multi_wakeup) multiWakeup;
    decltype(&curl_multi_info_read) multiInfoRead;
};

std::string loaderError() {
    const char* error = dlerror();
    return error ? error : "unknown error";
}

template <class Function>
void bind(void* handle, Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (!slot) {
        kestrum::linux::logWarning("kestrum-curl",
                                   std::string("libcurl lacks ") + name + ": " + loaderError());
        std::abort();
    }
}

const CurlLibrary& library() {
    static CurlLibrary loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            kestrum::linux::logWarning(
                "kestrum-curl",
                std::string("cannot load libcurl.so.4 (Debian package libcurl4): ") +
                    loaderError());
            std::abort();
        }
        bind(handle, loaded.globalInit, "curl_global_init");
        bind(handle, loaded.easyInit, "curl_easy_init");
        bind(handle, loaded.easyCleanup, "curl_easy_cleanup");
        bind(handle, loaded.easySetopt, "curl_easy_setopt");
        bind(handle, loaded.easyGetinfo, "curl_easy_getinfo");
        bind(handle, loaded.easyPerform, "curl_easy_perform");
        bind(handle, loaded.slistAppend, "curl_slist_append");
        bind(handle, loaded.slistFreeAll, "curl_slist_free_all");
        bind(handle, loaded.multiInit, "curl_multi_init");
        bind(handle, loaded.multiCleanup, "curl_multi_cleanup");
        bind(handle, loaded.multiAddHandle, "curl_multi_add_handle");
        bind(handle, loaded.multiRemoveHandle, "curl_multi_remove_handle");
        bind(handle, loaded.multiPerform, "curl_multi_perform");
        bind(handle, loaded.multiPoll, "curl_multi_poll");
        bind(handle, loaded.multiWakeup, "curl_multi_wakeup");
        bind(handle, loaded.multiInfoRead, "curl_multi_info_read");
    });
    return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return library().globalInit(flags);
}
CURL* curl_easy_init(void) {
    return library().easyInit();
}
void curl_easy_cleanup(CURL* curl) {
    library().easyCleanup(curl);
}

// The option's number says the type of its one argument: a long, a pointer (data,
// string, list, function) or a curl_off_t.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = library().easySetopt(curl, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = library().easySetopt(curl, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = library().easySetopt(curl, option, va_arg(arguments, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = library().easySetopt(curl, option, va_arg(arguments, curl_off_t));
    } else {
        result = library().easySetopt(curl, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    va_list arguments;
    va_start(arguments, info);
    CURLcode result = library().easyGetinfo(curl, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    return library().easyPerform(curl);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return library().slistAppend(list, text);
}
void curl_slist_free_all(curl_slist* list) {
    library().slistFreeAll(list);
}
CURLM* curl_multi_init(void) {
    return library().multiInit();
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    return library().multiCleanup(multi);
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    return library().multiAddHandle(multi, easy);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    return library().multiRemoveHandle(multi, easy);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return library().multiPerform(multi, running);
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout,
                          int* ready) {
    return library().multiPoll(multi, extra, count, timeout, ready);
}
CURLMcode curl_multi_wakeup(CURLM* multi) {
    return library().multiWakeup(multi);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    return library().multiInfoRead(multi, queued);
}

}  // extern "C"
