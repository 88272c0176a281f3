// The wish client's reply rule and contract check. Replies are read strictly: a repeated key, a
// required key missing or null, or a wrong JSON type makes the whole reply unreadable; unknown keys
// are dropped. Every wish record that passes is then held to the workspace it was asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/wishes/desk_call.h"
#include "commands/wishes/wish_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::wishes {

runtime::WireResult<WishRecordDto> read_wish_record(const runtime::WireValue& v);
runtime::WireResult<WishSubmitResponseDto> read_wish_submit(const runtime::WireValue& v);
runtime::WireResult<std::vector<WishRecordDto>> read_wish_list(const runtime::WireValue& v);
runtime::WireResult<WishTriageResponseDto> read_wish_triage(const runtime::WireValue& v);

// Ids, author, text, status and both times hold a character that is not Unicode white space;
// tenant_id is byte-equal to the workspace; demand_count is zero or more.
Expected<void, IpcError> validate_record(const WishRecordDto& record, std::string_view tenant_id);

// Reply rule: no answer, a refusal (by status alone), an unreadable body, a body that is not the
// record, each with its own text.
template <class Reader>
auto read_wish_reply(const Expected<DeskAnswer, std::string>& outcome, Reader reader)
    -> Expected<typename std::invoke_result_t<Reader, const runtime::WireValue&>::value_type, IpcError> {
  if (!outcome) return std::unexpected(IpcError::runtime("runtime call failed: " + outcome.error()));
  if (outcome->status >= 400) return std::unexpected(IpcError::runtime("runtime returned " + std::to_string(outcome->status)));
  if (!outcome->text) return std::unexpected(IpcError::runtime("runtime response read failed: " + outcome->text.error()));
  auto value = runtime::parse_wire_json(*outcome->text);
  if (!value) return std::unexpected(IpcError::runtime("runtime response parse failed: " + value.error().message));
  auto record = reader(*value);
  if (!record) return std::unexpected(IpcError::runtime("runtime response parse failed: " + record.error().message));
  return std::move(*record);
}

// read_wish_reply(outcome, read_wish_list), with a body in the list's usual form read straight
// into the records.
Expected<std::vector<WishRecordDto>, IpcError> read_wish_list_reply(const Expected<DeskAnswer, std::string>& outcome);

// The wish base URL: base without trailing "/", "/admin/wishes/", the tenant id; "invalid
// workspace id" when the id is not one path segment.
Expected<std::string, IpcError> wish_base(std::string_view base_url, std::string_view tenant_id);
// wish_base, "/", the wish id; "invalid wish id" when it is not one path segment.
Expected<std::string, IpcError> wish_url(std::string_view base_url, std::string_view tenant_id, std::string_view wish_id);

}  // namespace velmoria::commands::wishes
