// The wish readers on arbitrary bytes: they never crash; a reply they accept and the contract
// passes belongs to the workspace asked for with a demand of zero or more, and reads back to the
// same record from the interface form it is handed on in; a list the direct reader takes reads the
// same through the strict reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/wishes/wish_list_text.h"
#include "commands/wishes/wish_reader.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria;
using namespace velmoria::commands::wishes;

constexpr std::string_view kTenant = "velmoria-dev";

void check_record(const WishRecordDto& record) {
  if (!validate_record(record, kTenant)) return;
  fuzzing::check(record.tenant_id == kTenant && record.demand_count >= 0, "the contract holds a record to its workspace");
}

template <class T, class Reader>
void round_trip(const T& value, Reader reader) {
  auto text = write_json(value).dump();
  auto again = runtime::parse_wire_json(text);
  fuzzing::check(again.has_value(), "the interface form is JSON");
  auto read = reader(*again);
  fuzzing::check(read.has_value() && *read == value, "an accepted reply reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runtime::HttpResponse response;
  response.status = 200;
  response.body.assign(reinterpret_cast<const char*>(data), size);
  const Expected<DeskAnswer, std::string> outcome = desk_answer(response);

  if (auto record = read_wish_reply(outcome, read_wish_record)) {
    check_record(*record);
    round_trip(*record, read_wish_record);
  }
  if (auto filed = read_wish_reply(outcome, read_wish_submit)) {
    check_record(filed->wish);
    round_trip(*filed, read_wish_submit);
  }
  const auto list = read_wish_reply(outcome, read_wish_list);
  if (list) {
    for (const auto& record : *list) check_record(record);
    round_trip(*list, read_wish_list);
  }
  if (outcome->text) {
    // What the list's direct reader takes, the strict reader takes too, to the same records.
    if (auto direct = read_wish_list_directly(*outcome->text))
      fuzzing::check(list && *list == *direct, "the direct list reader agrees with the strict one");
  }
  if (auto verdict = read_wish_reply(outcome, read_wish_triage)) {
    if (verdict->wish) check_record(*verdict->wish);
    round_trip(*verdict, read_wish_triage);
  }
  // A refusal is its status alone, whatever the body holds.
  response.status = 403;
  auto refused = read_wish_reply(desk_answer(response), read_wish_record);
  fuzzing::check(!refused && refused.error().display() == "runtime error: runtime returned 403", "a refusal shows its status only");
  return 0;
}
