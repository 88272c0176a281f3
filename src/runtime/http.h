// The HTTP client of the runtime calls, on libcurl. A request is a plain value (method, URL,
// headers, body, limits); `send` runs it on a fresh connection and answers the reply, or an
// HttpError that is either a transport failure (no reply) or a status failure carrying the reply
// (every status of 400 or more counts as one). Redirects are not followed, so a bearer never
// travels to a host the caller did not name. Streaming replies go through HttpSession, which keeps
// one connection for a long-lived reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::runtime {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;  // in the order received
  std::string body;
  // Reading stopped at the request's body limit: `body` holds exactly that many bytes and the
  // rest of the reply was never read.
  bool body_cut = false;
  // With HttpRequest::keep_partial: the transport's text when the connection failed after the head.
  std::optional<std::string> broken;
  // With `broken`: the request's time limit (overall or idle) ended the reading, not a lost connection.
  bool broken_by_limit = false;

  // Values of every header with that name (ASCII case-insensitive), in the reply's order.
  std::vector<std::string> header_values(std::string_view name) const;
};

class HttpError {
 public:
  static HttpError transport(std::string message) { return HttpError(std::move(message)); }
  static HttpError status(HttpResponse reply) { return HttpError(std::move(reply)); }

  bool is_transport() const { return std::holds_alternative<std::string>(value_); }
  // The client's description of a transport failure (empty for a status failure).
  const std::string& transport_text() const;
  // The refused reply of a status failure; null for a transport failure.
  const HttpResponse* reply() const { return std::get_if<HttpResponse>(&value_); }
  HttpResponse* reply() { return std::get_if<HttpResponse>(&value_); }
  std::string display() const;

 private:
  explicit HttpError(std::variant<std::string, HttpResponse> v) : value_(std::move(v)) {}
  std::variant<std::string, HttpResponse> value_;
};

using HttpResult = Expected<HttpResponse, HttpError>;

// The most body bytes a request without a limit of its own reads.
inline constexpr std::size_t kDefaultBodyLimit = 262144;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  // The whole exchange (connect, send, receive); zero means no overall limit.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Longest time without a single byte arriving once the request is on its way; zero: no limit.
  std::chrono::milliseconds idle_timeout{0};
  // Keep at most this many body bytes and stop reading there (HttpResponse::body_cut). Unset, the
  // call wire's cap (kDefaultBodyLimit) applies and a longer body fails the call with a transport
  // error naming it: no reply is ever read without a bound.
  std::optional<std::size_t> body_limit;
  // For a reply of status 400 or more, keep at most this many body bytes instead (body_cut set, no
  // failure): a caller that only quotes the start of a refusal need not read a success's worth.
  std::optional<std::size_t> refusal_body_limit;
  // A failure after the head answers the reply read so far, with HttpResponse::broken set, rather
  // than a transport error: the caller can tell a lost answer from a lost request.
  bool keep_partial = false;

  // Sets a header, replacing any header of the same name.
  HttpRequest& set_header(std::string_view name, std::string_view value);
  // Appends one query pair, form-encoded, after the URL's existing query if any.
  HttpRequest& add_query(std::string_view name, std::string_view value);
  // Sends `value` as the body with the JSON content type.
  HttpRequest& json_body(const Json& value);
  // The first value of a header set on this request.
  std::optional<std::string_view> header(std::string_view name) const;

  // Runs the request on a connection of its own. Header names or values holding a line break or
  // a NUL byte are refused before anything is sent.
  HttpResult send() const;
};

// A client shared by many threads: its requests reuse one cache of connections (and resolved
// names), and each request is held to the agent's overall limit, connection included, whatever the
// request itself set. Made once and kept for the life of the process by the code that shares it.
class HttpAgent {
 public:
  explicit HttpAgent(std::chrono::milliseconds timeout);
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  std::chrono::milliseconds timeout() const { return timeout_; }
  // Sends the request as HttpRequest::send does, on the shared cache and under the agent's limit.
  HttpResult send(HttpRequest request) const;

 private:
  struct Impl;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<Impl> impl_;
};

// What a streaming reader is told, and how it answers.
class StreamReader {
 public:
  virtual ~StreamReader() = default;
  // The reply's head is complete (status below 400). False stops the transfer.
  virtual bool on_head(const HttpResponse& head) = 0;
  // One piece of the body, as it arrives. False stops the transfer.
  virtual bool on_body(std::string_view chunk) = 0;
  // Polled while waiting (about once a second, and between pieces); true stops the transfer.
  virtual bool should_stop() = 0;
};

// How a streamed body ended once its head had been accepted.
enum class StreamedEnd {
  Complete,  // the body ended
  Stopped,   // the reader asked to stop
  Failed,    // the connection failed part way (read error, idle limit)
};

struct StreamedReply {
  std::uint16_t status = 0;
  StreamedEnd end = StreamedEnd::Complete;
  std::string failure;  // the transport's text when end == Failed
};

// One reusable connection for a long-lived streaming reader.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sends the request and hands the body to `reader` piece by piece. Fails (no head accepted) on a
  // transport failure before the head, or with a status failure (empty body) for 400 and above.
  Expected<StreamedReply, HttpError> stream(const HttpRequest& request, StreamReader& reader);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Overwrites a secret's bytes before its memory is released.
void wipe(std::string& secret);

// Where a call to `url` goes, for its share of the network places (core/pools.h): its origin, one
// spelling for every way of writing the same scheme, host and port; and its route, the command the
// calls on this thread are made for (NetworkCaller) or else the path with its id-like segments
// standing for any.
std::string network_origin_of(std::string_view url);
std::string network_route_of(std::string_view url);

}  // namespace velmoria::runtime
