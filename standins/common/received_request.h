// A request as a stand-in received it, kept so tests can check what the client sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace velmoria::standin {

struct ReceivedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint16_t remote_port = 0;  // the client's end of the connection it came on

  // The request as it arrived, without the headers the HTTP library adds on its own.
  static ReceivedRequest of(const httplib::Request& req);
  // The first value of a header (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // How many times a header was sent.
  std::size_t header_count(std::string_view name) const;
  // {"method","path","target","headers":[[name,value]…],"body":<Base64>}
  Json to_json() const;
};

}  // namespace velmoria::standin
