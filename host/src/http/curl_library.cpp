/*
 * Opens libcurl.so.4 at run time, looks up the functions the host uses and forwards calls to them.
 * loaded does this on first use and keeps the outcome, good or bad, in one static, so a failed
 * open is not tried again. api gives out the table of function pointers only when every lookup
 * succeeded. Without the table the wrappers answer a failure value or do nothing, and the two
 * message functions give the reason for the failed load.
 */
#include "http/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace marlix::curl {
namespace {

// decltype takes only the type of each function from curl.h, so these fields create no link-time
// reference to libcurl. The two variadic functions use the pointer types that the header's
// templates call through.
struct Api {
    decltype(&::curl_global_init) global_init;
    detail::SetoptFn easy_setopt;
    detail::GetinfoFn easy_getinfo;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_free) free;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_strerror) url_strerror;
};

// After a failed lookup some entries of api may be filled and others null, so the table is to be
// used only while ok is true.
struct Loaded {
    Api api{};
    bool ok = false;
    std::string why;
};

// F is deduced from the field, and the untyped pointer from dlsym is cast to it. The compiler
// cannot check that name and field belong together, so a mismatch would call a function through
// the wrong type.
template <class F>
bool take(void* handle, const char* name, F& out, std::string& why) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        why = std::string("The HTTP library (libcurl.so.4) has no function ") + name + "; install libcurl4.";
        return false;
    }
    out = reinterpret_cast<F>(symbol);
    return true;
}

const Loaded& loaded() {
    // Opened once, by whichever thread asks first; never closed, as handles may outlive any owner.
    static const Loaded state = [] {
        Loaded l;
        // RTLD_NOW resolves the library's undefined symbols here, so a missing one shows as a
        // failed open rather than in the middle of a request. RTLD_LOCAL keeps its symbols out of
        // the lookups of libraries loaded later.
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = ::dlerror();
            l.why = std::string("The HTTP library could not be opened (") + (error ? error : "libcurl.so.4") +
                    "); install libcurl4.";
            return l;
        }
        Api& a = l.api;
        // The chain stops at the first missing function, and why names that one. A field added to
        // Api needs its own take here, or its pointer stays null while ok is true.
        l.ok = take(handle, "curl_global_init", a.global_init, l.why) &&
               take(handle, "curl_easy_setopt", a.easy_setopt, l.why) &&
               take(handle, "curl_easy_getinfo", a.easy_getinfo, l.why) &&
               take(handle, "curl_easy_init", a.easy_init, l.why) &&
               take(handle, "curl_easy_cleanup", a.easy_cleanup, l.why) &&
               take(handle, "curl_easy_reset", a.easy_reset, l.why) &&
               take(handle, "curl_easy_perform", a.easy_perform, l.why) &&
               take(handle, "curl_easy_strerror", a.easy_strerror, l.why) && take(handle, "curl_free", a.free, l.why) &&
               take(handle, "curl_slist_append", a.slist_append, l.why) &&
               take(handle, "curl_slist_free_all", a.slist_free_all, l.why) && take(handle, "curl_url", a.url, l.why) &&
               take(handle, "curl_url_cleanup", a.url_cleanup, l.why) &&
               take(handle, "curl_url_get", a.url_get, l.why) && take(handle, "curl_url_set", a.url_set, l.why) &&
               take(handle, "curl_url_strerror", a.url_strerror, l.why);
        return l;
    }();
    return state;
}

const Api* api() {
    const Loaded& l = loaded();
    return l.ok ? &l.api : nullptr;
}

}  // namespace

namespace detail {
// A variadic function cannot pass its arguments on to another, so the header's templates get the
// bare pointer and make the call themselves.
SetoptFn setopt() {
    const Api* a = api();
    return a ? a->easy_setopt : nullptr;
}
GetinfoFn getinfo() {
    const Api* a = api();
    return a ? a->easy_getinfo : nullptr;
}
}  // namespace detail

bool available() { return api() != nullptr; }

CURLcode global_init(long flags) {
    const Api* a = api();
    return a ? a->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* easy_init() {
    const Api* a = api();
    return a ? a->easy_init() : nullptr;
}

void easy_cleanup(CURL* easy) {
    if (const Api* a = api(); a && easy) a->easy_cleanup(easy);
}

void easy_reset(CURL* easy) {
    if (const Api* a = api(); a && easy) a->easy_reset(easy);
}

CURLcode easy_perform(CURL* easy) {
    const Api* a = api();
    return a && easy ? a->easy_perform(easy) : CURLE_FAILED_INIT;
}

const char* easy_strerror(CURLcode code) {
    const Loaded& l = loaded();
    // Without the library the code is ignored and the stored reason is returned. It lives in the
    // static state, so the pointer stays valid after the call.
    return l.ok ? l.api.easy_strerror(code) : l.why.c_str();
}

void free(void* text) {
    if (const Api* a = api(); a && text) a->free(text);
}

// A null list starts a new one. libcurl copies the text, so the caller's string may go right after
// the call; the answer is the list to use from then on.
curl_slist* slist_append(curl_slist* list, const char* text) {
    const Api* a = api();
    return a ? a->slist_append(list, text) : nullptr;
}

void slist_free_all(curl_slist* list) {
    if (const Api* a = api(); a && list) a->slist_free_all(list);
}

CURLU* url() {
    const Api* a = api();
    return a ? a->url() : nullptr;
}

void url_cleanup(CURLU* url) {
    if (const Api* a = api(); a && url) a->url_cleanup(url);
}

CURLUcode url_get(CURLU* url, CURLUPart part, char** out, unsigned int flags) {
    const Api* a = api();
    // A missing library and a null handle give the same code, and out is left unwritten in both
    // cases.
    return a && url ? a->url_get(url, part, out, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
    const Api* a = api();
    return a && url ? a->url_set(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

const char* url_strerror(CURLUcode code) {
    const Loaded& l = loaded();
    return l.ok ? l.api.url_strerror(code) : l.why.c_str();
}

}  // namespace marlix::curl
