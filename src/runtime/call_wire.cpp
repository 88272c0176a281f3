/*
 * Builds one request with a bearer token, sends it once, and parses a reply only when its whole
 * body fits the cap.
 */
#include "runtime/call_wire.h"

#include "core/text/uuid.h"

namespace velmoria::runtime::call_wire {

HttpResult send(std::string_view base_url, std::string_view token, std::string_view method, std::string_view path,
                const QueryPairs& query, const std::optional<Json>& body) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::string(base_url) + std::string(path);
  request.timeout = kTimeout;
  // One byte past the cap is enough to know a reply is too long.
  request.body_limit = kReplyCap + 1;
  std::string authorization = "Bearer " + std::string(token);
  request.set_header("Authorization", authorization);
  // Clears this function's copy of the token; it has to follow set_header, which reads it.
  wipe(authorization);
  for (const auto& [name, value] : query) request.add_query(name, value);
  if (body) request.json_body(*body);
  return request.send();
}

std::optional<Json> read_json_value(const HttpResponse& reply) {
  // A body of exactly 262144 bytes is read and one of 262145 is refused. body_cut is tested as
  // well, because a cut body could still parse as JSON.
  if (reply.body_cut || reply.body.size() > kReplyCap) return std::nullopt;
  auto parsed = parse_json(reply.body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_canonical_uuid4(std::string_view text) { return text::is_lower_hyphenated_uuid4(text); }

}  // namespace velmoria::runtime::call_wire
