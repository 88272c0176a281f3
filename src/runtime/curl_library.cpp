#include "runtime/curl_library.h"

#include <dlfcn.h>

#include "core/log.h"

namespace velmoria::runtime {

namespace {

template <class Function>
bool find(void* library, const char* name, Function& slot, std::string& missing) {
  slot = reinterpret_cast<Function>(::dlsym(library, name));
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}

}  // namespace

Expected<CurlLibrary, std::string> load_curl_library(const char* file) {
  // RTLD_LOCAL: its symbols stay out of the look-ups of libraries loaded later.
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    log_line("[http] {} did not load: {}", file, why ? why : "no reason given");
    return std::unexpected(std::string(kCurlMissingText));
  }
  CurlLibrary table{};
  std::string missing;
  find(library, "curl_global_init", table.global_init, missing);
  find(library, "curl_easy_init", table.easy_init, missing);
  find(library, "curl_easy_setopt", table.easy_setopt, missing);
  find(library, "curl_easy_perform", table.easy_perform, missing);
  find(library, "curl_easy_getinfo", table.easy_getinfo, missing);
  find(library, "curl_easy_reset", table.easy_reset, missing);
  find(library, "curl_easy_cleanup", table.easy_cleanup, missing);
  find(library, "curl_easy_strerror", table.easy_strerror, missing);
  find(library, "curl_slist_append", table.slist_append, missing);
  find(library, "curl_slist_free_all", table.slist_free_all, missing);
  find(library, "curl_share_init", table.share_init, missing);
  find(library, "curl_share_setopt", table.share_setopt, missing);
  find(library, "curl_share_cleanup", table.share_cleanup, missing);
  find(library, "curl_url", table.url, missing);
  find(library, "curl_url_set", table.url_set, missing);
  find(library, "curl_url_get", table.url_get, missing);
  find(library, "curl_url_cleanup", table.url_cleanup, missing);
  find(library, "curl_url_strerror", table.url_strerror, missing);
  find(library, "curl_free", table.free, missing);
  if (!missing.empty()) {
    log_line("[http] {} has no {}", file, missing);
    ::dlclose(library);
    return std::unexpected(std::string(kCurlMissingText));
  }
  return table;
}

const Expected<CurlLibrary, std::string>& curl_library() {
  static const Expected<CurlLibrary, std::string> loaded = load_curl_library("libcurl.so.4");
  return loaded;
}

const CurlLibrary& loaded_curl() {
  const auto& library = curl_library();
  if (!library) fatal("libcurl is used before it was loaded");
  return *library;
}

}  // namespace velmoria::runtime
