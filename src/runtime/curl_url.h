// Owners of libcurl's URL parser handle and of the texts it hands out, for code that parses URLs
// with the same parser the requests use.
#pragma once

#include <memory>

#include <curl/curl.h>

namespace velmoria::runtime {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A text curl_url_get allocated, freed with curl_free.
struct CurlText {
  char* text = nullptr;
  CurlText() = default;
  CurlText(const CurlText&) = delete;
  CurlText& operator=(const CurlText&) = delete;
  ~CurlText() { curl_free(text); }
};

}  // namespace velmoria::runtime
