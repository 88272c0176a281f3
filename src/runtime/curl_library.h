// libcurl, reached through a table of its functions filled when the first request or URL parse
// needs it rather than linked: the library and the two dozen it pulls in (TLS, Kerberos, LDAP,
// SSH...) would otherwise be loaded and relocated at every start of every program, a short script
// through the driver included, before anything asks for the network. The headers are still ours
// for types and constants; no code outside the loader names a libcurl function directly.
#pragma once

#include <string>

#include <curl/curl.h>

#include "core/error.h"

namespace velmoria::runtime {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

// What the member reads when the library could not be loaded; the loader's own words go to the log.
inline constexpr std::string_view kCurlMissingText =
    "The network part of Velmoria Studio could not be loaded, so no server can be reached. Reinstall the "
    "application and try again.";

// The process's libcurl, loaded on the first call (once, whichever thread comes first; a failure is
// remembered, not retried); kCurlMissingText when it could not be loaded.
const Expected<CurlLibrary, std::string>& curl_library();

// The table, for code that holds something libcurl made (so the load succeeded): the deleters.
const CurlLibrary& loaded_curl();

// Loads `file` and fills a table from it; kCurlMissingText when the file cannot be opened or lacks
// a function. Never unloaded: handles and thread-kept handles may be let go until the process ends.
Expected<CurlLibrary, std::string> load_curl_library(const char* file);

}  // namespace velmoria::runtime
