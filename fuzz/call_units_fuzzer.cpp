// Feeds arbitrary bytes to the call units' canonical JSON and to the model-answer checks. Canonical
// text, read again and written again, is unchanged; an answer that passes is written back as a
// record that itself passes and is written back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/unit.h"

using namespace velmoria;
using fuzzing::check;

namespace {

calls::Unit unit_of(calls::Kind kind) {
  calls::Unit unit;
  unit.kind = kind;
  unit.index = 3;
  unit.start_scalar = 100;
  unit.end_scalar = 1100;
  unit.text = std::string(1000, 'a');
  unit.input_hash = calls::digest(unit.text);
  unit.occurred_at = "2026-11-02T15:30:00Z";
  if (kind == calls::Kind::Verify) {
    calls::Proposal proposal{std::string(64, '1'), {}};
    for (char c : {'2', '3'}) proposal.claims.push_back({std::string(64, c), calls::Effect::Event, calls::wire_object({})});
    unit.proposal = proposal;
  }
  return unit;
}

const std::string kManifest(64, 'c');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto value = runtime::parse_wire_json(text)) {
    if (auto once = calls::canonical(*value)) {
      auto again = runtime::parse_wire_json(*once);
      check(again.has_value(), "canonical text reads back");
      check(calls::canonical(*again) == once, "canonical text is a fixed point");
    }
  }

  static const calls::Unit units[] = {unit_of(calls::Kind::Scan), unit_of(calls::Kind::Extract),
                                      unit_of(calls::Kind::Verify)};
  for (const auto& unit : units) {
    const auto result = unit.parse(kManifest, text);
    check(result == unit.parse(kManifest, text), "reading an answer is deterministic");
    if (!result) continue;
    const auto written = result->dump();
    const auto reread = unit.parse(kManifest, written);
    check(reread.has_value() && reread->dump() == written, "a written result reads back as itself");
  }
  return 0;
}
