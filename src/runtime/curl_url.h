// Owners of libcurl's URL parser handle and of the texts it hands out, for code that parses URLs
// with the same parser the requests use.
#pragma once

#include <memory>

#include <curl/curl.h>

#include "runtime/curl_library.h"

namespace velmoria::runtime {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { loaded_curl().url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A new parser handle; none when libcurl could not be loaded (or is out of memory), which a caller
// treats as a URL it cannot accept.
inline CurlUrl new_curl_url() {
  const auto& library = curl_library();
  return CurlUrl(library ? library->url() : nullptr);
}

// A text curl_url_get allocated, freed with curl_free.
struct CurlText {
  char* text = nullptr;
  CurlText() = default;
  CurlText(const CurlText&) = delete;
  CurlText& operator=(const CurlText&) = delete;
  ~CurlText() {
    if (text) loaded_curl().free(text);
  }
};

}  // namespace velmoria::runtime
