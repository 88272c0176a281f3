/*
 * Holds the shared plumbing for personal requests: sending with the scope limits, clearing secrets
 * afterwards, fetching a tenant's bearer, and reading or quoting values. post_json ties the first
 * two together, building the request, sending it and wiping it before the result is returned.
 */
#include "auth/personal_wire.h"

#include <fmt/format.h>

#include "auth/keyring.h"
#include "auth/scope_http.h"
#include "auth/services.h"
#include "core/text/utf8.h"
#include "runtime/client.h"

namespace velmoria::auth::personal_wire {

runtime::HttpResult send(runtime::HttpRequest& request) {
  // The limits must be set before sending, as they have no effect on a request already made.
  apply_scope_limits(request);
  return request.send();
}

void wipe_request(runtime::HttpRequest& request) {
  for (auto& header : request.headers) runtime::wipe(header.value);
  if (request.body) runtime::wipe(*request.body);
}

runtime::HttpResult post_json(std::string_view base_url, std::string_view route, const Json& body) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = without_trailing_slashes(base_url) + std::string(route);
  request.set_header(runtime::kClientVersionHeader, runtime::client_version());
  request.json_body(body);
  auto sent = send(request);
  // Runs whether or not the send succeeded, since the body may carry credentials.
  wipe_request(request);
  return sent;
}

Expected<std::string, runtime::RuntimeError> tenant_bearer(std::string_view tenant_id) {
  auto read = get_token(keyring(), tenant_id);
  if (!read)
    return std::unexpected(runtime::RuntimeError(runtime::RuntimeError::Keychain{{read.error().display()}}));
  // A readable keyring with no entry is MissingToken, kept apart from the Keychain error of a
  // failed read.
  if (!*read) return std::unexpected(runtime::RuntimeError(runtime::RuntimeError::MissingToken{std::string(tenant_id)}));
  return std::move(**read);
}

runtime::WireResult<std::int64_t> read_wire_i64(const runtime::WireValue& value) {
  using K = runtime::WireValue::Kind;
  if (value.kind == K::Integer) return value.integer;
  // Unsigned values fit up to 9223372036854775807; one more is refused instead of wrapping
  // negative. Kinds other than the two integer ones are refused too.
  if (value.kind == K::Unsigned && value.unsigned_integer <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(value.unsigned_integer);
  return std::unexpected(runtime::WireReadError{"expected i64"});
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto unit = text::decode_utf8_at(text, i);
    if (!unit.valid) {
      // An undecodable byte such as 0xff is written as \xff, and the scan moves on by that single
      // byte so that valid text after it is kept.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    char32_t c = unit.code_point;
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else out.append(text.substr(i, unit.length));
    i += unit.length;
  }
  out += '"';
  return out;
}

}  // namespace velmoria::auth::personal_wire
