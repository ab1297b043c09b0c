/*
 * Resolves libcurl's functions by name at run time and hands them out as one table. The first call
 * to Curl does the loading, and every later call gets the same table, so callers look at its error
 * text before using a pointer.
 */
#include "atlassian/client/curl_api.h"

#include <dlfcn.h>

#include <type_traits>

namespace jss::atlassian {
namespace {

CurlApi LoadCurl() {
  CurlApi api;
  void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    api.error = std::string("cannot load libcurl: ") + ::dlerror();
    return api;
  }
  bool ok = true;
  auto load = [&](auto& fn, const char* name) {
    // The cast takes its type from the field being filled, so each pointer keeps the signature
    // that curl.h declares.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
    ok = ok && fn;
  };
  load(api.global_init, "curl_global_init");
  load(api.easy_init, "curl_easy_init");
  load(api.easy_cleanup, "curl_easy_cleanup");
  load(api.easy_reset, "curl_easy_reset");
  load(api.easy_setopt, "curl_easy_setopt");
  load(api.easy_perform, "curl_easy_perform");
  load(api.easy_getinfo, "curl_easy_getinfo");
  load(api.easy_strerror, "curl_easy_strerror");
  load(api.slist_append, "curl_slist_append");
  load(api.slist_free_all, "curl_slist_free_all");
  if (!ok) api.error = "libcurl.so.4 lacks a function this program uses";
  return api;
}

}  // namespace

const CurlApi& Curl() {
  // A failed load is kept as well and not tried again.
  static const CurlApi api = LoadCurl();
  return api;
}

}  // namespace jss::atlassian
