// The frame every connector command shares: the argument checks, the adapter address of one
// workspace and source, the request builders (a fresh client per mutation, one shared client for
// the plain reads), the judgement of a reply, and the network worker that keeps all of it off the
// task threads. Every runtime failure reaches the interface as a tenant-kind sentence.
//
// A connector body reads the bearer, sends one request, and reads the answer through
// `read_connector_reply`: a reply outside 200-299 is a refusal, and a reply that is longer than its
// limit, not UTF-8, not exactly one JSON value, or whose record repeats, lacks or mistypes a key,
// is unreadable (never partial data).
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "ipc/async.h"
#include "ipc/ipc_error.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"
#include "runtime/token_store.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::connectors {

// Every connector request's whole exchange, connection included.
inline constexpr std::chrono::seconds kConnectorTimeout{30};
// kConnectorTimeout, or VELMORIA_CONNECTOR_CALL_LIMIT_MS when set to a positive number (tests
// shorten it); the requests on a fresh client take it.
std::chrono::milliseconds connector_call_limit();
// A success body longer than this is unreadable; an error body is cut here too.
inline constexpr std::size_t kConnectorBodyLimit = 8u << 20;
// How much of a refusal's body the detail reader looks at.
inline constexpr std::size_t kErrorDetailWindow = 4096;
inline constexpr std::size_t kMaxAccountLabelBytes = 128;
inline constexpr std::string_view kWorkerFailed = "document source network worker failed";

// ---- argument checks (tenant kind) --------------------------------------------------------------

// 1 to 128 bytes of ASCII letters, digits, "-" and "_": "invalid workspace id".
Expected<std::string, IpcError> document_source_tenant(std::string tenant_id);
// Exactly 32 characters of 0-9 and a-f: "invalid connected account id".
Expected<std::string, IpcError> connector_account_id(std::string account_id);
bool is_connector_account_id(std::string_view account_id);
// google, gmail, calendar, drive, onedrive, notion, github, hubspot, zoom: else
// "unsupported connected account source".
Expected<std::string, IpcError> connector_account_source(std::string source);
// drive, github, onedrive: else "unsupported document source".
Expected<std::string, IpcError> document_source(std::string source);
// None for an absent or blank label; the label trimmed of Unicode white space when it is at most
// 128 bytes without control characters; otherwise "invalid account label".
Expected<std::optional<std::string>, IpcError> normalized_account_label(const std::optional<std::string>& label);
// The same, for a command that needs a label: a blank one is "an account label is required".
Expected<std::string, IpcError> required_account_label(const std::optional<std::string>& label);

// ---- addresses ----------------------------------------------------------------------------------

// The runtime base URL; a refusal by the standard conversion (runtime kind).
Expected<std::string, IpcError> connector_base_url();
// {runtime}/admin/adapters/{tenant}/{source}/{suffix}: the base URL's refusal first, then the
// tenant id ("invalid workspace id") and the source ("invalid source") as path segments, runtime
// kind. The suffix is appended unchanged (it may hold "/" and a query).
Expected<std::string, IpcError> base_for(std::string_view tenant_id, std::string_view source, std::string_view suffix);

// ---- requests -----------------------------------------------------------------------------------

// For google, github, drive and onedrive, the workspace's cached personal credential (none when
// none can be had); for every other source none, without looking.
std::optional<std::string> personal_credential_for_document_mutation(std::string_view tenant_id,
                                                                     std::string_view source);
// One unsent request on a fresh client: the 30-second limit, the bearer and, when given, the
// personal credential. The caller adds the query, the body and sends it.
runtime::HttpRequest connector_mutation_request(std::string_view method, std::string url, std::string_view bearer,
                                                std::optional<std::string_view> personal_credential);
// A plain read on a fresh client: the same request with the bearer alone.
runtime::HttpRequest connector_read_request(std::string url, std::string_view bearer);
// A request on a fresh client with no credential at all (the readiness read).
runtime::HttpRequest connector_anonymous_request(std::string url);

// The one client the shared reads use, made on first use and kept until exit.
const runtime::HttpAgent& connect_http_agent();

// The store the connector bodies read bearers from: the process's keyring.
runtime::TokenStore& connector_tokens();

// Runs `send(bearer)` with the tenant's bearer: a failed read is "keychain access failed", none
// stored is the missing-bearer sentence, both before anything is sent. The bearer is wiped after.
template <class F>
auto with_connector_bearer(std::string_view tenant_id, F&& send) -> std::invoke_result_t<F&, const std::string&>;

// Sends a request and judges the status: a transport failure, or any status outside 200-299, is
// the translated runtime error. The reply body is not judged here.
Expected<runtime::HttpResponse, runtime::RuntimeError> send_connector(const runtime::HttpRequest& request);
// The same over the shared client.
Expected<runtime::HttpResponse, runtime::RuntimeError> send_shared(runtime::HttpRequest request);
// A mutation without a body, `method` on `url`, with the tenant's bearer and, for the sources that
// take one, the personal credential; both are wiped once it is answered. The status is judged as
// send_connector judges it.
Expected<runtime::HttpResponse, runtime::RuntimeError> send_document_mutation(std::string_view method,
                                                                             std::string_view tenant_id,
                                                                             std::string_view source,
                                                                             const std::string& url);
// The plain reads that take any status below 400 as an answer: only a transport failure or a
// status of 400 or more is the translated runtime error.
Expected<runtime::HttpResponse, runtime::RuntimeError> send_connector_read(const runtime::HttpRequest& request);
// Any reply, whatever its status, for a body that judges the status itself; only a transport
// failure is the translated runtime error.
Expected<runtime::HttpResponse, runtime::RuntimeError> send_connector_any(const runtime::HttpRequest& request);

// GET {runtime}{path} over the shared client with the tenant's bearer and no personal credential.
Expected<runtime::HttpResponse, runtime::RuntimeError> authed_get(std::string_view tenant_id, std::string_view path);

// ---- replies ------------------------------------------------------------------------------------

// The `detail` text of a refusal's body, read from its first 4096 bytes only; nothing when that
// window is not UTF-8, not one JSON object, or its `detail` is not a text.
std::optional<std::string> runtime_error_detail(const runtime::HttpResponse& reply);

// The tenant-kind command error of a runtime failure (its display text), the one the key commands
// use too.
using runtime::runtime_to_ipc;

// The reply's body as one value for a record reader; the reason when it is cut at the limit, not
// UTF-8 or not exactly one JSON value.
Expected<runtime::WireValue, std::string> connector_reply_value(const runtime::HttpResponse& reply);
// The reply's body as one record of `fields`; the reader's reason when it is not.
template <class T>
Expected<T, std::string> read_connector_reply(const runtime::HttpResponse& reply, std::string_view type_name,
                                              const std::vector<runtime::WireField<T>>& fields) {
  auto value = TRY(connector_reply_value(reply));
  auto record = runtime::read_wire_record<T>(value, type_name, fields);
  if (!record) return std::unexpected(std::move(record).error().message);
  return std::move(*record);
}
// The reply's body as a list of records of `fields`.
template <class T>
Expected<std::vector<T>, std::string> read_connector_list(const runtime::HttpResponse& reply,
                                                          std::string_view type_name,
                                                          const std::vector<runtime::WireField<T>>& fields) {
  auto value = TRY(connector_reply_value(reply));
  auto list = runtime::wire_records(fields, type_name)(value);
  if (!list) return std::unexpected(std::move(list).error().message);
  return std::move(*list);
}

// Member readers the connector records share, and the field vocabulary their readers are written in.
runtime::WireResult<std::optional<bool>> read_wire_optional_bool(const runtime::WireValue& v);
using runtime::read_wire_bool;
using runtime::read_wire_i64;
using runtime::read_wire_optional_string;
using runtime::read_wire_string;
using runtime::read_wire_strings;
using runtime::wire_fields::defaulted;
using runtime::wire_fields::required;
runtime::WireResult<std::uint8_t> read_wire_u8(const runtime::WireValue& v);

// ---- the worker ---------------------------------------------------------------------------------

// Runs the body on the blocking pool and answers its result. A body that throws, or a worker the
// pool drops, answers "document source network worker failed" (tenant kind).
template <class Body>
auto run_connector_network(Body body) {
  using R = std::invoke_result_t<Body&>;
  auto guarded = [body = std::move(body)]() mutable -> R {
    try {
      return body();
    } catch (...) {
      return std::unexpected(IpcError::tenant(std::string(kWorkerFailed)));
    }
  };
  return run_blocking_or(std::move(guarded), []() -> R { return std::unexpected(IpcError::tenant(std::string(kWorkerFailed))); });
}

// An answer known before any work: a refusal of the handler's checks.
template <class T>
Async<Expected<T, IpcError>> refused(IpcError error) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(std::move(error)));
}

// ---- template bodies ----------------------------------------------------------------------------

template <class F>
auto with_connector_bearer(std::string_view tenant_id, F&& send) -> std::invoke_result_t<F&, const std::string&> {
  auto read = connector_tokens().get(tenant_id);
  if (!read) return std::unexpected(runtime::RuntimeError(runtime::RuntimeError::Keychain{std::move(read).error()}));
  if (!read->has_value())
    return std::unexpected(runtime::RuntimeError(runtime::RuntimeError::MissingToken{std::string(tenant_id)}));
  std::string bearer = std::move(**read);
  auto result = send(static_cast<const std::string&>(bearer));
  runtime::wipe(bearer);
  return result;
}

}  // namespace velmoria::commands::connectors
