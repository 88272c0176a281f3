// The invitation readers and refusal_code on arbitrary bytes: they never crash; a code is only
// ever read from a JSON object body, and every refusal has a sentence; an invitation that passes
// its check has a valid id and a known state.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/team_admin/team_values.h"
#include "commands/team_invitations/invitation_wire.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria;
using namespace velmoria::commands::team_invitations;

void check_invitation(const WirePendingInvitation& invitation) {
  auto checked = invitation.checked();
  if (!checked) return;
  fuzzing::check(commands::team_admin::valid_invitation_id(checked->first.id) && known_state(checked->second),
                 "a checked invitation has a valid id and a known state");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto list = read_invitation_list(body))
    for (const auto& invitation : list->invitations) check_invitation(invitation);
  if (auto one = read_invitation_one(body)) check_invitation(one->invitation);
  (void)read_create_response(body);
  auto code = refusal_code(body);
  if (code) {
    auto parsed = runtime::parse_wire_json(body);
    fuzzing::check(parsed && parsed->is_object(), "a code comes only from a JSON object body");
  }
  for (std::uint16_t status : {400, 401, 403, 404, 409, 422, 429, 500})
    fuzzing::check(!refusal_sentence(status, code, kListFallback).empty(), "every refusal has a sentence");
  (void)invitation_address_ok(body);
  return 0;
}
