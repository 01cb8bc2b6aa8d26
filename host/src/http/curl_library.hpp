// libcurl is opened when the first request or web address needs it rather than by the program's loader: with
// the dozen libraries it brings (TLS, LDAP, RTMP, SASL...) it cost every start about 10 ms before its first line.
// Each function is libcurl's own of the same name; while the library cannot be opened, each answers as libcurl
// does for a failure (an error code, no handle), and `easy_strerror` says why in a sentence.
#pragma once

#include <curl/curl.h>

namespace marlix::curl {

namespace detail {
using SetoptFn = CURLcode (*)(CURL*, CURLoption, ...);
using GetinfoFn = CURLcode (*)(CURL*, CURLINFO, ...);
SetoptFn setopt();
GetinfoFn getinfo();
}  // namespace detail

/** Opens libcurl once; false when it cannot be opened. */
bool available();

CURLcode global_init(long flags);
CURL* easy_init();
void easy_cleanup(CURL* easy);
void easy_reset(CURL* easy);
CURLcode easy_perform(CURL* easy);
const char* easy_strerror(CURLcode code);
void free(void* text);
curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);
CURLU* url();
void url_cleanup(CURLU* url);
CURLUcode url_get(CURLU* url, CURLUPart part, char** out, unsigned int flags);
CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags);
const char* url_strerror(CURLUcode code);

// The value goes on as its own type, as it would to libcurl's variadic function directly.
template <class T>
CURLcode easy_setopt(CURL* easy, CURLoption option, T value) {
    detail::SetoptFn fn = detail::setopt();
    return fn != nullptr && easy != nullptr ? fn(easy, option, value) : CURLE_FAILED_INIT;
}

template <class T>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, T out) {
    detail::GetinfoFn fn = detail::getinfo();
    return fn != nullptr && easy != nullptr ? fn(easy, info, out) : CURLE_FAILED_INIT;
}

}  // namespace marlix::curl
