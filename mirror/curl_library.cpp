// Loading libcurl on first use and finding the calls the HTTP client makes.
#include "mirror/curl_library.h"

#include <dlfcn.h>
#include <cstdio>
#include <mutex>

namespace brimfell {

namespace {

// Curl() runs Load() once, which opens the shared object, fills the table of calls and starts the
// library. The result stays in usable, so a failure is final: later callers get null without
// another attempt.
std::once_flag loaded;
CurlLibrary library;
bool usable = false;

// Function is deduced from the pointer passed in, so the cast takes the type that curl's own
// header declares.
template <typename Function>
bool Find(void* handle, const char* name, Function* out) {
  *out = reinterpret_cast<Function>(::dlsym(handle, name));
  if (!*out)
    std::fprintf(stderr, "brimfell: client HTTP indisponible : %s introuvable dans %s\n", name, kCurlLibraryName);
  return *out != nullptr;
}

// The chain stops at the first name not found: one message is printed and the later pointers stay
// null. Curl() never hands out such a half-filled table.
bool FindAll(void* handle) {
  CurlLibrary& l = library;
  return Find(handle, "curl_easy_init", &l.easy_init) && Find(handle, "curl_easy_cleanup", &l.easy_cleanup) &&
         Find(handle, "curl_easy_setopt", &l.easy_setopt) && Find(handle, "curl_easy_getinfo", &l.easy_getinfo) &&
         Find(handle, "curl_easy_pause", &l.easy_pause) && Find(handle, "curl_multi_init", &l.multi_init) &&
         Find(handle, "curl_multi_cleanup", &l.multi_cleanup) &&
         Find(handle, "curl_multi_add_handle", &l.multi_add_handle) &&
         Find(handle, "curl_multi_remove_handle", &l.multi_remove_handle) &&
         Find(handle, "curl_multi_perform", &l.multi_perform) && Find(handle, "curl_multi_poll", &l.multi_poll) &&
         Find(handle, "curl_multi_info_read", &l.multi_info_read) &&
         Find(handle, "curl_slist_append", &l.slist_append) && Find(handle, "curl_slist_free_all", &l.slist_free_all);
}

// The global start-up is found and called here too: it must come once,
// before any other call, and the once flag already serialises the threads.
bool Load() {
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a transfer.
  void* handle = ::dlopen(kCurlLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "brimfell: client HTTP indisponible : %s\n", ::dlerror());
    return false;
  }
  decltype(&::curl_global_init) globalInit = nullptr;
  if (!Find(handle, "curl_global_init", &globalInit) || !FindAll(handle)) return false;
  // Started only after every call was found, so no failure above leaves a started library behind.
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "brimfell: client HTTP indisponible : %s ne démarre pas\n", kCurlLibraryName);
    return false;
  }
  return true;
}

}  // namespace

const CurlLibrary* Curl() {
  std::call_once(loaded, [] { usable = Load(); });
  return usable ? &library : nullptr;
}

}  // namespace brimfell
