// What every personal-plane exchange with the runtime shares: one request on a fresh connection
// with a 30-second limit on the whole exchange, no redirects followed, a bounded reply, and strict
// reading of the reply (unknown members skipped, a repeated or missing member refused).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"
#include "runtime/wire_json.h"

namespace velmoria::auth::personal_wire {

// Sets the scope exchange's limits (apply_scope_limits) on `request` and sends it; refusals (400
// and above) come back as status failures. The caller wipes the secrets in the request afterwards.
runtime::HttpResult send(runtime::HttpRequest& request);
// Overwrites every header value and the body of a sent request.
void wipe_request(runtime::HttpRequest& request);
// POSTs `body` as JSON to `route` beneath `base_url` (its trailing slashes dropped) with the client
// version, as `send` sends it, and wipes the request once it is sent.
runtime::HttpResult post_json(std::string_view base_url, std::string_view route, const Json& body);

// "Failed to read JSON: <reason>" when the body is not exactly one record of `fields`.
template <class T>
Expected<T, std::string> read_reply(const runtime::HttpResponse& reply, std::string_view type_name,
                                    const std::vector<runtime::WireField<T>>& fields) {
  if (reply.body_cut) return std::unexpected(std::string("Failed to read JSON: the reply is longer than allowed"));
  auto value = runtime::parse_wire_json(reply.body);
  if (!value) return std::unexpected("Failed to read JSON: " + value.error().message);
  auto record = runtime::read_wire_record<T>(*value, type_name, fields);
  if (!record) return std::unexpected("Failed to read JSON: " + record.error().message);
  return std::move(*record);
}

// The tenant's runtime bearer from the keyring: a failed read is the runtime's keychain case, no
// stored bearer its missing-token case naming the tenant.
Expected<std::string, runtime::RuntimeError> tenant_bearer(std::string_view tenant_id);

// A whole number that fits a signed 64-bit integer.
runtime::WireResult<std::int64_t> read_wire_i64(const runtime::WireValue& value);

// The text between double quotes with quotes, backslashes and control characters escaped, as
// refusals show a value they would not use.
std::string quoted(std::string_view text);

}  // namespace velmoria::auth::personal_wire
