// The company finance pipeline and the helpers its commands share. Every company finance command
// checks its arguments on its own task, then hands company_operation its request step; on one
// blocking worker the pipeline proves the call acts for a verified company workspace (tenants index,
// company scope, runtime URL, bearer, identity call) before the step runs. Every refusal is one
// fixed sentence of the runtime kind; nothing is cached, retried or logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/tenants_index.h"
#include "commands/finance/reply_screen.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/async.h"
#include "ipc/ipc_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::finance {

inline constexpr std::string_view kWorkerLabel = "company finance";
inline constexpr std::size_t kReplyCap = 8 * 1024 * 1024;
inline constexpr std::uint64_t kCallSeconds = 30;

inline constexpr std::string_view kUnreadable = "The finance service returned an unreadable response.";
inline constexpr std::string_view kOtherWorkspace =
    "The finance response belongs to a different workspace. Reconnect this workspace.";
inline constexpr std::string_view kOtherRecordType = "The finance service returned a different record type.";
inline constexpr std::string_view kBadPageSize = "Choose a valid number of finance records to load.";

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The finance refusal carrying `sentence`.
IpcError fail(std::string_view sentence);
// The refusal for a status outside 200 to 299.
IpcError http_error(std::uint16_t status);
// Length in characters within [min, max] and, when min is above 0, not only white space;
// otherwise "Check the {label} field.".
Expected<void, IpcError> text_field(std::string_view value, std::string_view label, std::size_t min, std::size_t max);
// Byte-equal ids, or the different-workspace sentence.
Expected<void, IpcError> matches_tenant(std::string_view expected, std::string_view actual);
// The record-type check of lists and writes.
Expected<void, IpcError> matches_record_type(std::string_view expected, std::string_view actual);
// limit, offset, sort=recent.
QueryPairs list_query(std::uint32_t limit, std::uint32_t offset);
// Exactly 64 characters, each 0-9 or a-f.
bool is_lower_hex(std::string_view text, std::size_t length);
// A JSON object whose members are written in ascending order of key (one level).
Json sorted_object(const Json& object);

Expected<void, IpcError> require_company_scope(std::string_view tenant_id, const std::vector<auth::TenantRow>& rows);

// What a command's request step is given. The bearer is wiped when the call ends.
struct FinanceCall {
  std::string base_url;
  std::string bearer;
  FinanceCall() = default;
  FinanceCall(const FinanceCall&) = delete;
  FinanceCall& operator=(const FinanceCall&) = delete;
  FinanceCall(FinanceCall&&) = default;
  ~FinanceCall();
  std::vector<std::string> secrets() const;
};

// The screen, the parse and the typed read of a reply body already bounded by the cap.
Expected<runtime::WireValue, IpcError> screened_body(std::string_view body, const std::vector<std::string>& secrets);

template <class Reader>
auto read_reply(std::string_view body, const std::vector<std::string>& secrets, Reader reader)
    -> Expected<typename std::invoke_result_t<Reader, const runtime::WireValue&>::value_type, IpcError> {
  auto value = TRY(screened_body(body, secrets));
  auto record = reader(value);
  if (!record) return std::unexpected(fail(kUnreadable));
  return std::move(*record);
}

// One finance request: the status and size rules, then the screen; answers the parsed body.
Expected<runtime::WireValue, IpcError> request_json(const FinanceCall& call, std::string_view method, std::string_view path,
                                                    const QueryPairs& query, const std::optional<Json>& body);

template <class Reader>
auto request_record(const FinanceCall& call, std::string_view method, std::string_view path, const QueryPairs& query,
                    const std::optional<Json>& body, Reader reader)
    -> Expected<typename std::invoke_result_t<Reader, const runtime::WireValue&>::value_type, IpcError> {
  auto value = TRY(request_json(call, method, path, query, body));
  auto record = reader(value);
  if (!record) return std::unexpected(fail(kUnreadable));
  return std::move(*record);
}

Expected<void, IpcError> verify_company_identity(const FinanceCall& call, std::string_view tenant_id);

// Steps 1 to 5 of the pipeline: the call for a verified company workspace.
Expected<FinanceCall, IpcError> open_company_call(std::string_view tenant_id);

// The whole pipeline on one blocking worker; `step(call)` answers Expected<T, IpcError>.
template <class T, class Step>
Async<Expected<T, IpcError>> company_operation(std::string tenant_id, Step step) {
  return run_blocking(kWorkerLabel, [tenant_id = std::move(tenant_id), step = std::move(step)]() -> Expected<T, IpcError> {
    auto call = TRY(open_company_call(tenant_id));
    return step(static_cast<const FinanceCall&>(call));
  });
}

}  // namespace velmoria::commands::finance
