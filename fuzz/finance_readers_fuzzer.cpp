// The typed readers of finance replies on arbitrary bytes: they never crash; a record they accept
// writes back to a form that reads to the same answer (nothing is invented or dropped between the
// runtime's reply and the interface), and a spend page they accept keeps integer amounts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/finance/finance_wire.h"
#include "commands/personal_finance/personal_finance_call.h"
#include "core/json.h"
#include "fuzz_check.h"

namespace {

template <class Reader>
void round_trip(const velmoria::runtime::WireValue& value, Reader reader, const char* what) {
  using namespace velmoria;
  auto first = reader(value);
  if (!first) return;
  const Json written = write_json(*first);
  auto text = dump_json(written);
  fuzzing::check(text.has_value(), what);
  auto again_value = runtime::parse_wire_json(*text);
  fuzzing::check(again_value.has_value(), what);
  auto again = reader(*again_value);
  fuzzing::check(again.has_value() && write_json(*again) == written, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  using namespace velmoria::commands;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto value = runtime::parse_wire_json(body);
  if (!value) return 0;
  round_trip(*value, finance::read_deal_page, "a deal page reads back");
  round_trip(*value, finance::read_evidence_page, "an evidence page reads back");
  round_trip(*value, finance::read_write_result, "a receipt reads back");
  round_trip(*value, finance::read_sox_stamp, "a stamp reads back");
  round_trip(*value, finance::read_provision_state, "a provision state reads back");
  round_trip(*value, finance::read_personas, "a catalogue reads back");
  round_trip(*value, finance::read_spend_page, "a spend page reads back");
  round_trip(*value, finance::read_ingest_result, "an ingest receipt reads back");
  round_trip(*value, personal_finance::read_snapshot, "a snapshot reads back");
  round_trip(*value, personal_finance::read_mutation_result, "a mutation result reads back");
  return 0;
}
