// libcurl, loaded when the first HTTP session opens instead of with the
// program: a Brimfell that only serves never maps it, nor the TLS, LDAP, SSH
// and Kerberos libraries that come with it (about 5 MB resident).
#pragma once

#include <curl/curl.h>

namespace brimfell {

// The library's file, by its soname: the one the development package links.
constexpr char kCurlLibraryName[] = "libcurl.so.4";

// The calls the HTTP client makes, found in the loaded library.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Loads and starts the library the first time (any thread; later calls wait
// for the first); null when it cannot be had, which the first call says once
// on standard error. Never unloaded.
const CurlLibrary* Curl();

}  // namespace brimfell
