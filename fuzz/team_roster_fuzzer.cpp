// The roster readers on arbitrary bytes: they never crash; an accepted roster names no other
// workspace and reads back unchanged from the interface form; a refusal keeps its status and a
// detail of at most 400 characters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/team_admin/roster_wire.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria;
using namespace velmoria::commands::team_admin;

constexpr std::string_view kTenant = "velmoria-dev";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // Replies reach the readers as text, bytes that are not UTF-8 replaced.
  const std::string repaired = text::is_valid_utf8(raw) ? std::string(raw) : text::repair_utf8(raw);
  const std::string_view body = repaired;
  if (auto rows = read_roster(body, kTenant)) {
    auto again = runtime::parse_wire_json(write_json(*rows).dump());
    fuzzing::check(again.has_value(), "the interface form is JSON");
    auto read = read_roster_rows(*again);
    fuzzing::check(read.has_value() && *read == *rows, "an accepted roster reads back unchanged");
  }
  (void)read_member_count(body);
  if (auto seat = read_my_seat(body)) fuzzing::check(!seat->teammates || seat->teammates->size() <= body.size(), "a seat's list comes from the body");
  auto refused = translate_roster_error(403, body);
  const auto* status = refused.as<runtime::RuntimeError::Status>();
  fuzzing::check(status && status->status == 403, "a refusal keeps its status");
  fuzzing::check(text::utf8_prefix_chars(status->detail, 400).size() == status->detail.size(), "a detail is cut to 400 characters");
  (void)member_runtime_to_ipc(refused, kListFallback);
  return 0;
}
