// The head of an HTTP/1.x request (request line and header fields) read from the bytes received so
// far, within limits: the interface server checks these before anything else, a secret included,
// so a client that sends too much or sends nonsense is answered without being read further.
// Pure and allocation-bounded by its input; safe on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmoria::headless {

struct RequestHeadLimits {
  std::size_t request_line = 8u << 10;  // bytes of the request line, its line end left out
  std::size_t head = 32u << 10;         // bytes of the whole head, the blank line that ends it included
  std::size_t fields = 100;             // header fields
};

struct RequestHead {
  enum class Verdict { incomplete, complete, refused };
  Verdict verdict = Verdict::incomplete;
  int status = 0;   // when refused: 400, 414, 431, 501 or 505
  std::string why;  // when refused, for the log; never quotes the request

  std::string method;
  std::string target;  // as sent, still percent-encoded
  std::string version;
  std::vector<std::pair<std::string, std::string>> fields;  // names as sent, values trimmed
  std::size_t size = 0;                                      // bytes of the head; the body starts here
  std::optional<std::uint64_t> content_length;

  // The first field of this name (names compare without case), or nothing.
  std::optional<std::string_view> field(std::string_view name) const;
  // The target up to its query or fragment.
  std::string_view path() const;
};

// Reads the head at the start of `received`. Incomplete until the blank line arrives, unless what
// has arrived already breaks a limit (414 for the request line, 431 for the head or the number of
// fields) or the grammar (400); a request body sent in chunks is not taken (501), nor a version
// other than HTTP/1.0 and 1.1 (505). Lines end with CRLF or a bare LF.
RequestHead parse_request_head(std::string_view received, const RequestHeadLimits& limits = {});

}  // namespace velmoria::headless
