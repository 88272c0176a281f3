// The health coach's reply readers on arbitrary bytes: the grounding and the safety verdict. They
// never crash; an accepted reply reads back unchanged from its members written out again; a 200 is
// accepted exactly when the body reads, and no other status ever is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/health/health_readers.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria;
using namespace velmoria::commands::health;

Json written(const CoachGroundingResponse& g) {
  Json units = Json::array();
  for (const auto& u : g.needs_edge_scan)
    units.push_back(Json{{"unit_id", u.unit_id}, {"content_hash", u.content_hash}, {"text", u.text}});
  Json out{{"coach_system", g.coach_system}, {"coach_user", g.coach_user}, {"disclaimer", g.disclaimer},
           {"total_readings", g.total_readings}, {"metrics_covered", g.metrics_covered}, {"needs_edge_scan", units}};
  out["reason"] = g.reason ? Json(*g.reason) : Json(nullptr);
  return out;
}

void check_grounding(std::string_view body, std::uint16_t status) {
  auto read = read_coach_grounding(body);
  auto parsed = parse_coach_grounding(status, body);
  fuzzing::check(!parsed || status == 200, "only a 200 grounding is accepted");
  if (status == 200) fuzzing::check(parsed.has_value() == read.has_value(), "a 200 grounding is accepted when it reads");
  if (!read) return;
  auto again = read_coach_grounding(written(*read).dump());
  fuzzing::check(again.has_value() && *again == *read, "an accepted grounding reads back unchanged");
}

void check_validate(std::string_view body, std::uint16_t status) {
  auto read = read_validate(body);
  auto parsed = parse_validate(status, body);
  fuzzing::check(!parsed || status == 200, "only a 200 verdict is accepted");
  if (status == 200) fuzzing::check(parsed.has_value() == read.has_value(), "a 200 verdict is accepted when it reads");
  if (!read) return;
  auto again = read_validate(Json{{"clean", read->clean}, {"flags", read->flags}}.dump());
  fuzzing::check(again.has_value() && *again == *read, "an accepted verdict reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the status among those the tables name and one they do not.
  static constexpr std::uint16_t kStatuses[] = {200, 401, 403, 404, 422, 503, 500, 200};
  const std::uint16_t status = size ? kStatuses[data[0] % 8] : 200;
  const std::string_view body(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
  check_grounding(body, status);
  check_validate(body, status);
  return 0;
}
