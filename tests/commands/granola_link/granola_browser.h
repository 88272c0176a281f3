// The browser's side of a sign-in in tests: plain GETs that do not follow redirects, and query
// values read back from the addresses they answer.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "auth/remote_oauth.h"
#include "core/text/url_encode.h"
#include "runtime/http.h"

namespace velmoria::commands::granola_link {

struct Answer {
  bool reached = false;
  std::string body;
  std::string location;
};

inline Answer get(const std::string& url) {
  runtime::HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(10);
  auto reply = request.send();
  if (!reply) return {};
  auto location = reply->header_values("Location");
  return {true, reply->body, location.empty() ? std::string() : location.front()};
}

inline std::string query_value(std::string_view url, std::string_view name) {
  const auto q = url.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = url.substr(q + 1);
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto piece = query.substr(0, end);
    const auto eq = piece.find('=');
    if (piece.substr(0, eq) == name) return auth::form_decode(piece.substr(eq + 1));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace velmoria::commands::granola_link
