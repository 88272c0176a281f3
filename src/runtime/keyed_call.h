// One request to the hosted runtime as the key and preset desks make it: the tenant's bearer read
// from the token store for this request alone, a fresh connection with 30 seconds for the whole
// exchange, only the Authorization header (and the JSON content type with a body), no redirects
// followed, a bounded reply, and refusals turned into RuntimeError by the client's translation.
// The caller forms the URL and reads the bearer in its own order, so that the failure a command
// reports when several apply is the one its contract names.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"
#include "runtime/token_store.h"
#include "runtime/unread_body.h"
#include "runtime/wire_json.h"

namespace velmoria::runtime {

inline constexpr std::chrono::seconds kKeyedCallLimit{30};
// A reply longer than this is not read; no key or preset listing comes near it.
inline constexpr std::size_t kKeyedReplyLimit = 8u << 20;

// The tenant's bearer for one request; its bytes are wiped when it goes.
class CallBearer {
 public:
  explicit CallBearer(std::string value) : value_(std::move(value)) {}
  ~CallBearer() { wipe(value_); }
  CallBearer(CallBearer&& other) noexcept : value_(std::move(other.value_)) { other.value_.clear(); }
  CallBearer(const CallBearer&) = delete;
  CallBearer& operator=(const CallBearer&) = delete;
  CallBearer& operator=(CallBearer&&) = delete;
  const std::string& value() const { return value_; }

 private:
  std::string value_;
};

// A failed read (an id the store cannot hold among them) is Keychain; nothing stored is
// MissingToken naming the tenant.
Expected<CallBearer, RuntimeError> read_call_bearer(TokenStore& tokens, std::string_view tenant_id);

enum class CallSuccess {
  Below400,    // any final status below 400
  Only2xx,     // 200 to 299; a 3xx (never followed) is a refusal too
};

struct KeyedCall {
  std::string method;
  std::string url;
  std::optional<Json> body = std::nullopt;  // sent with the JSON content type
  CallSuccess success = CallSuccess::Below400;
  // A body that breaks off after the head answers the reply read so far (HttpResponse::broken), so
  // its reader can say the answer was cut or stalled rather than the runtime unreachable.
  bool keep_partial = false;
};

// The request send_keyed sends: the bearer, the JSON body with its content type, 30 seconds for
// connecting and for the whole exchange, the reply limit. Nothing for a refused URL.
Expected<HttpRequest, RuntimeError> keyed_request(const KeyedCall& call, const CallBearer& bearer);

// Sends the call once; nothing is retried.
Expected<HttpResponse, RuntimeError> send_keyed(const KeyedCall& call, const CallBearer& bearer);

// A body as exactly one record of `fields`; the error is the reader's reason.
template <class T>
Expected<T, std::string> read_wire_body(std::string_view body, std::string_view type_name,
                                        const std::vector<WireField<T>>& fields) {
  auto value = parse_wire_json(body);
  if (!value) return std::unexpected(std::move(value).error().message);
  auto record = read_wire_record<T>(*value, type_name, fields);
  if (!record) return std::unexpected(std::move(record).error().message);
  return std::move(*record);
}

// The reply's body as one record: "Failed to read JSON: <reason>" when it is not (where a syntax
// error stands, a missing field); the time-out text alone when the call's limit ended the reading.
template <class T>
Expected<T, std::string> read_keyed_reply(const HttpResponse& reply, std::string_view type_name,
                                          const std::vector<WireField<T>>& fields) {
  if (auto unread = unread_body(reply)) return std::unexpected(std::move(*unread));
  auto value = parse_wire_json(reply.body);
  if (!value) return std::unexpected(unreadable_json(reply.body, value.error()));
  auto record = read_wire_record<T>(*value, type_name, fields);
  if (!record) return std::unexpected("Failed to read JSON: " + std::move(record).error().message);
  return std::move(*record);
}

// The same as the command error of the route: the tenant kind, "<lead_in>: Failed to read JSON: …".
template <class T>
Expected<T, IpcError> keyed_reply_as(const HttpResponse& reply, std::string_view type_name,
                                     const std::vector<WireField<T>>& fields, std::string_view lead_in) {
  auto record = read_keyed_reply<T>(reply, type_name, fields);
  if (!record) return std::unexpected(IpcError::tenant(std::string(lead_in) + ": " + record.error()));
  return std::move(*record);
}

}  // namespace velmoria::runtime
