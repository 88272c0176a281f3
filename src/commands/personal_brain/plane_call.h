// The one exchange of the personal brain's runtime calls (to-dos, floor profile, interview seed):
// the scope's bearer, the personal credential when this device finds one, the base URL without its
// trailing "/", a 30-second limit on the whole call, and every status other than 200 turned into
// the member-facing sentence of its call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::personal_brain {

struct PlaneCall {
  std::string scope_id;
  std::string method;
  std::string path;  // from the base URL on, built from checked segments
  std::optional<Json> body;
  // The sentence of a status this call names itself ("to-do limit reached: {}" for 409, ...); "{}"
  // takes the reply's detail. 401, 403 and 503 are shared by every call.
  std::vector<std::pair<std::uint16_t, std::string>> statuses;
  // The sentence of every other 5xx, when the call names one; else 503 is shared and the rest are
  // "runtime returned status N".
  std::optional<std::string> server_error = std::nullopt;
  // Whether a refusal is first offered to the personal-access reader (its code alone); the passes,
  // the journal ingest and the interview seed judge every status by their own table.
  bool personal_access_reader = true;
};

// The body text of a 200 reply (empty when it is not UTF-8 or over the bound), or the call's error.
Expected<std::string, IpcError> run_personal_plane_call(const PlaneCall& call);

struct PlaneReply {
  std::uint16_t status = 0;
  std::string body;  // as text; empty when it is not UTF-8 or over the bound
  // Why the body was not read, when it broke off after the head or ran past the bound: the
  // time-out text itself, or the reply cut off (runtime::broken_reason), or the bound.
  std::optional<std::string> unread = std::nullopt;
};

// The exchange alone: any status with its body (a recognised personal-access refusal already
// mapped when the call asks for it), or the transport failure and lookup errors.
Expected<PlaneReply, IpcError> send_personal_plane_call(const PlaneCall& call);

// The sentence of a status other than 200, by the call's table and the shared ones.
std::string plane_status_sentence(const PlaneCall& call, std::uint16_t status, std::string_view body);

// A JSON number of any kind as a double.
using runtime::read_wire_f64;

}  // namespace velmoria::commands::personal_brain
