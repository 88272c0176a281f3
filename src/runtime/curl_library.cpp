/*
 * Looks up libcurl's functions by name and hands them out as one table, or an error text if
 * loading fails. One load result serves the whole process, and loaded_curl() gives direct access
 * to its table.
 */
#include "runtime/curl_library.h"

#include "core/library_table.h"
#include "core/log.h"

namespace velmoria::runtime {

Expected<CurlLibrary, std::string> load_curl_library(const char* file) {
  std::string failure;
  LibraryTable library(file, failure);
  // Zeroed, so a member added to CurlLibrary without a lookup below stays null, and the failure
  // check does not notice it.
  CurlLibrary table{};
  library.find("curl_global_init", table.global_init);
  library.find("curl_easy_init", table.easy_init);
  library.find("curl_easy_setopt", table.easy_setopt);
  library.find("curl_easy_perform", table.easy_perform);
  library.find("curl_easy_getinfo", table.easy_getinfo);
  library.find("curl_easy_reset", table.easy_reset);
  library.find("curl_easy_cleanup", table.easy_cleanup);
  library.find("curl_easy_strerror", table.easy_strerror);
  library.find("curl_slist_append", table.slist_append);
  library.find("curl_slist_free_all", table.slist_free_all);
  library.find("curl_share_init", table.share_init);
  library.find("curl_share_setopt", table.share_setopt);
  library.find("curl_share_cleanup", table.share_cleanup);
  library.find("curl_url", table.url);
  library.find("curl_url_set", table.url_set);
  library.find("curl_url_get", table.url_get);
  library.find("curl_url_cleanup", table.url_cleanup);
  library.find("curl_url_strerror", table.url_strerror);
  library.find("curl_free", table.free);
  if (!failure.empty()) {
    log_line("[http] {}", failure);
    // Only the failure path closes the library: the pointers in a returned table lead into its
    // code.
    library.close();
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
  // The call above loads on demand, so this is reached when loading failed, not merely when nobody
  // asked earlier.
  if (!library) fatal("libcurl is used before it was loaded");
  return *library;
}

}  // namespace velmoria::runtime
