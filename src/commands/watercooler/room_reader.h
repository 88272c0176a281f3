// The room client's reply rule. A refusal carries its status and its text (read with the same
// 10 MiB bound as a success; a longer or broken one is empty). After a success status the request
// was accepted, so an unreadable answer is a delivery-unknown failure, never a plain one.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/watercooler/room_records.h"
#include "commands/wishes/desk_call.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/refusals.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::watercooler {

runtime::WireResult<RoomMessagesResponse> read_room_messages(const runtime::WireValue& v);
runtime::WireResult<RoomPostResponse> read_room_post(const runtime::WireValue& v);
runtime::WireResult<RoomPresenceResponse> read_room_presence(const runtime::WireValue& v);
runtime::WireResult<RoomGatheringsResponse> read_room_gatherings(const runtime::WireValue& v);
runtime::WireResult<BecomesBrainResponse> read_becomes_brain(const runtime::WireValue& v);

template <class Reader>
auto read_room_reply(const Expected<wishes::DeskAnswer, std::string>& outcome, Reader reader)
    -> Expected<typename std::invoke_result_t<Reader, const runtime::WireValue&>::value_type, IpcError> {
  if (!outcome) return std::unexpected(IpcError::runtime("runtime call failed: " + outcome.error()));
  if (outcome->status >= 400)
    return std::unexpected(IpcError::runtime(
        fmt::format("runtime returned {}: {}", outcome->status,
                    outcome->text ? runtime::quotable_body(*outcome->text) : std::string_view())));
  if (!outcome->text)
    return std::unexpected(IpcError::delivery_unknown("runtime response read failed after 2xx: " + outcome->text.error()));
  auto value = runtime::parse_wire_json(*outcome->text);
  if (!value) return std::unexpected(IpcError::delivery_unknown("runtime response parse failed after 2xx: " + value.error().message));
  auto record = reader(*value);
  if (!record)
    return std::unexpected(IpcError::delivery_unknown("runtime response parse failed after 2xx: " + record.error().message));
  return std::move(*record);
}

// No C0 control character and no DEL: the key travels in a header, where a line break would add
// headers of its own.
bool valid_idempotency_key(std::string_view key);

}  // namespace velmoria::commands::watercooler
