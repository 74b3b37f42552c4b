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
#include <mutex>
#include <string>

#include "platform/linux/curl/curl_library.h"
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

std::string& libraryFile() {
    static std::string file = "libcurl.so.4";
    return file;
}

struct Loaded {
    CurlLibrary functions;
    // Why the library cannot be used; empty when it can.
    std::string problem;
};

template <class Function>
bool bind(void* handle, Function& slot, const char* name, std::string& problem) {
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (!slot && problem.empty())
        problem = std::string("libcurl lacks ") + name + ": " + loaderError();
    return slot != nullptr;
}

const Loaded& loaded() {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen(libraryFile().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loaded.problem = "libcurl could not be loaded: " + loaderError();
            kestrum::linux::logWarning("kestrum-curl",
                                       loaded.problem + " (Debian package libcurl4)");
            return;
        }
        CurlLibrary& f = loaded.functions;
        std::string& problem = loaded.problem;
        bind(handle, f.globalInit, "curl_global_init", problem);
        bind(handle, f.easyInit, "curl_easy_init", problem);
        bind(handle, f.easyCleanup, "curl_easy_cleanup", problem);
        bind(handle, f.easySetopt, "curl_easy_setopt", problem);
        bind(handle, f.easyGetinfo, "curl_easy_getinfo", problem);
        bind(handle, f.easyPerform, "curl_easy_perform", problem);
        bind(handle, f.slistAppend, "curl_slist_append", problem);
        bind(handle, f.slistFreeAll, "curl_slist_free_all", problem);
        bind(handle, f.multiInit, "curl_multi_init", problem);
        bind(handle, f.multiCleanup, "curl_multi_cleanup", problem);
        bind(handle, f.multiAddHandle, "curl_multi_add_handle", problem);
        bind(handle, f.multiRemoveHandle, "curl_multi_remove_handle", problem);
        bind(handle, f.multiPerform, "curl_multi_perform", problem);
        bind(handle, f.multiPoll, "curl_multi_poll", problem);
        bind(handle, f.multiWakeup, "curl_multi_wakeup", problem);
        bind(handle, f.multiInfoRead, "curl_multi_info_read", problem);
        if (!problem.empty()) {
            // A library without every entry point is not used at all: one that is half
            // there would fail somewhere in the middle of a transfer.
            kestrum::linux::logWarning("kestrum-curl", problem);
            loaded.functions = CurlLibrary{};
            dlclose(handle);
        }
    });
    return loaded;
}

// The library's functions, or null when it cannot be used: each stand-in then answers
// as libcurl does when it fails, never crashing the process.
const CurlLibrary* library() {
    const Loaded& l = loaded();
    return l.problem.empty() ? &l.functions : nullptr;
}

}  // namespace

namespace kestrum::linux {

std::string curlLibraryProblem() {
    return loaded().problem;
}

void useCurlLibraryFile(std::string file) {
    libraryFile() = std::move(file);
}

}  // namespace kestrum::linux

extern "C" {

CURLcode curl_global_init(long flags) {
    auto l = library();
    return l ? l->globalInit(flags) : CURLE_FAILED_INIT;
}
CURL* curl_easy_init(void) {
    auto l = library();
    return l ? l->easyInit() : nullptr;
}
void curl_easy_cleanup(CURL* curl) {
    if (auto l = library()) l->easyCleanup(curl);
}

// The option's number says the type of its one argument: a long, a pointer (data,
// string, list, function) or a curl_off_t.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    auto l = library();
    if (!l) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = l->easySetopt(curl, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = l->easySetopt(curl, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = l->easySetopt(curl, option, va_arg(arguments, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = l->easySetopt(curl, option, va_arg(arguments, curl_off_t));
    } else {
        result = l->easySetopt(curl, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    auto l = library();
    if (!l) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    CURLcode result = l->easyGetinfo(curl, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    auto l = library();
    return l ? l->easyPerform(curl) : CURLE_FAILED_INIT;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    auto l = library();
    return l ? l->slistAppend(list, text) : nullptr;
}
void curl_slist_free_all(curl_slist* list) {
    if (auto l = library()) l->slistFreeAll(list);
}
CURLM* curl_multi_init(void) {
    auto l = library();
    return l ? l->multiInit() : nullptr;
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    auto l = library();
    return l ? l->multiCleanup(multi) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    auto l = library();
    return l ? l->multiAddHandle(multi, easy) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    auto l = library();
    return l ? l->multiRemoveHandle(multi, easy) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    auto l = library();
    return l ? l->multiPerform(multi, running) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout,
                          int* ready) {
    auto l = library();
    return l ? l->multiPoll(multi, extra, count, timeout, ready) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_wakeup(CURLM* multi) {
    auto l = library();
    return l ? l->multiWakeup(multi) : CURLM_INTERNAL_ERROR;
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    auto l = library();
    return l ? l->multiInfoRead(multi, queued) : nullptr;
}

}  // extern "C"
