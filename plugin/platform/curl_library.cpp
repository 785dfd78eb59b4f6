// libcurl, loaded at the first exchange instead of with the module. libcurl and
// the two dozen libraries it needs (GnuTLS, Kerberos, LDAP, SSH, ...) make up
// most of what loading the module costs, before anyone uses DocuSign; the module
// does not name it as a needed library, and the libcurl functions the HTTP layer
// calls are defined here, each forwarding to the one of the library, which is
// loaded on the first call by its versioned name (the loader's usual search).
//
// Without the library every call fails the way libcurl itself reports a failed
// set-up (a null handle, CURLE_FAILED_INIT), so the HTTP layer turns it into
// its own failure; the reason is logged once.
#define CURL_DISABLE_TYPECHECK 1 // the option functions are defined here, not type-checked
#include "platform/log.h"

#include <cstdarg>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace platform {
namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

void* curl_library() {
    static void* handle = [] {
        void* h = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = dlerror();
            log_error(std::string("cannot load ") + kCurlLibrary, why ? why : "unknown error");
        }
        return h;
    }();
    return handle;
}

// The library's own definition of `name`, or null without the library.
template <typename Function> Function real(const char* name) {
    void* handle = curl_library();
    return handle ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

#define QV_CURL_REAL(name) static const auto fn = real<decltype(&::name)>(#name)

// The type of the one argument after an option, as libcurl reads it: options
// are numbered in bands of 10000 by argument type.
enum class Argument { number, pointer, offset };

Argument easy_option_argument(CURLoption option) {
    const int band = static_cast<int>(option) / 10000 * 10000;
    if (band == CURLOPTTYPE_LONG)
        return Argument::number;
    if (band == CURLOPTTYPE_OFF_T)
        return Argument::offset;
    return Argument::pointer; // objects, strings, lists, callbacks, blobs
}

} // namespace
} // namespace platform

using platform::real;

// curl.h declares the option setters with an enum as the last named parameter
// before "...", as libcurl defines them itself; the definitions here must have
// that signature. Clang warns that va_start after an enum is undefined in the
// standard's words; on the ABIs this builds for the enum is passed as an int
// and va_start works as it does in libcurl's own definitions.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    QV_CURL_REAL(curl_global_init);
    return fn ? fn(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    QV_CURL_REAL(curl_easy_strerror);
    return fn ? fn(code) : "libcurl is not available";
}

CURL* curl_easy_init(void) {
    QV_CURL_REAL(curl_easy_init);
    return fn ? fn() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    QV_CURL_REAL(curl_easy_cleanup);
    if (fn)
        fn(handle);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    QV_CURL_REAL(curl_easy_setopt);
    if (!fn)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result = CURLE_OK;
    switch (platform::easy_option_argument(option)) {
    case platform::Argument::number:
        result = fn(handle, option, va_arg(args, long));
        break;
    case platform::Argument::offset:
        result = fn(handle, option, va_arg(args, curl_off_t));
        break;
    case platform::Argument::pointer:
        result = fn(handle, option, va_arg(args, void*));
        break;
    }
    va_end(args);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    QV_CURL_REAL(curl_easy_getinfo);
    if (!fn)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* destination = va_arg(args, void*); // always where the answer goes
    va_end(args);
    return fn(handle, info, destination);
}

void curl_free(void* p) {
    QV_CURL_REAL(curl_free);
    if (fn)
        fn(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    QV_CURL_REAL(curl_slist_append);
    return fn ? fn(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    QV_CURL_REAL(curl_slist_free_all);
    if (fn)
        fn(list);
}

curl_mime* curl_mime_init(CURL* handle) {
    QV_CURL_REAL(curl_mime_init);
    return fn ? fn(handle) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
    QV_CURL_REAL(curl_mime_free);
    if (fn)
        fn(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    QV_CURL_REAL(curl_mime_addpart);
    return fn ? fn(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
    QV_CURL_REAL(curl_mime_name);
    return fn ? fn(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
    QV_CURL_REAL(curl_mime_data);
    return fn ? fn(part, data, size) : CURLE_FAILED_INIT;
}

CURLSH* curl_share_init(void) {
    QV_CURL_REAL(curl_share_init);
    return fn ? fn() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    QV_CURL_REAL(curl_share_setopt);
    if (!fn)
        return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    CURLSHcode result;
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        result = fn(share, option, va_arg(args, int)); // a curl_lock_data
    else
        result = fn(share, option, va_arg(args, void*)); // callbacks, user data
    va_end(args);
    return result;
}

CURLM* curl_multi_init(void) {
    QV_CURL_REAL(curl_multi_init);
    return fn ? fn() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    QV_CURL_REAL(curl_multi_cleanup);
    return fn ? fn(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    QV_CURL_REAL(curl_multi_add_handle);
    return fn ? fn(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    QV_CURL_REAL(curl_multi_remove_handle);
    return fn ? fn(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    QV_CURL_REAL(curl_multi_perform);
    return fn ? fn(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms,
                          int* ready) {
    QV_CURL_REAL(curl_multi_poll);
    return fn ? fn(multi, extra, count, timeout_ms, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    QV_CURL_REAL(curl_multi_info_read);
    return fn ? fn(multi, left) : nullptr;
}

CURLU* curl_url(void) {
    QV_CURL_REAL(curl_url);
    return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    QV_CURL_REAL(curl_url_cleanup);
    if (fn)
        fn(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    QV_CURL_REAL(curl_url_set);
    return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    QV_CURL_REAL(curl_url_get);
    return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

} // extern "C"
