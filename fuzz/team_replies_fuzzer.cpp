// The team desks' readers of runtime replies: both passes, the decision write, the roadmap and
// guard chain, the catalog's items and receipts, and a builder-session start with its contract.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/builder_sessions/builder_session_reader.h"
#include "commands/catalog/catalog_reader.h"
#include "commands/chief_of_staff/cos_reader.h"
#include "commands/engineering/engineering_reader.h"
#include "commands/operations/ops_reader.h"
#include "fuzz_check.h"
#include "runtime/wire_json.h"

using namespace velmoria;
using namespace velmoria::commands;

// One input drives every reader below. The checks run one way only: a reader may refuse anything,
// but what it accepts must fit the status it was given.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no status byte, and size - 1 would wrap round. A single byte is enough: it
  // gives a status with an empty body.
  if (size < 1) return 0;
  // The first byte picks the status, the rest is the body.
  static constexpr std::uint16_t kStatuses[] = {200, 201, 204, 401, 403, 404, 422, 503, 500};
  // The remainder keeps the index inside the nine entries: byte 12 gives index 3, status 401, and
  // byte 9 comes round to 200 again.
  const std::uint16_t status = kStatuses[data[0] % std::size(kStatuses)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  if (auto bundle = chief_of_staff::parse_run_bundle(status, body))
    fuzzing::check(status == 200, "a bundle only from a 200");
  if (auto written = chief_of_staff::parse_confirm(status, body))
    fuzzing::check(status == 200 || status == 201, "a decision write only from 200 or 201");
  if (auto bundle = operations::parse_run_bundle(status, body)) fuzzing::check(status == 200, "ops only from a 200");
  if (auto roadmap = engineering::parse_roadmap(status, body)) fuzzing::check(status == 200, "a roadmap only from a 200");
  if (auto chain = engineering::parse_guard_chain(status, body)) fuzzing::check(status == 200, "guards only from a 200");
  // The status is fixed at 503 here, so this branch is tried with every body, whatever the first
  // byte picked.
  if (auto detail = engineering::parse_roadmap(503, body); !detail) {
    const std::string& text = detail.error().display();
    fuzzing::check(text.starts_with("runtime error: roadmap unavailable: "), "503 names the detail");
  }

  if (auto value = runtime::parse_wire_json(body)) {
    if (auto rows = catalog::read_items(*value)) {
      // Counted before the rows are moved away, since the vector can't be relied on afterwards.
      const std::size_t read = rows->size();
      const auto result = catalog::browse_result(std::move(*rows));
      // Five rows read with two dropped must give three items and a dropped_count of 2.
      fuzzing::check(result.items.size() + result.dropped_count == read, "every row kept or counted");
      // The page size is judged on the rows read, not on those kept, so dropped rows don't hide a
      // full page.
      fuzzing::check(result.partial == (read >= catalog::kBrowseLimit), "partial is a full page");
      for (const auto& item : result.items) fuzzing::check(bool(catalog::validate_item(item)), "kept rows pass");
    }
    if (auto receipt = catalog::read_receipt(*value)) {
      if (catalog::check_receipt(*receipt, "cert-1")) fuzzing::check(receipt->item_id == "cert-1", "the asked item");
    }
    if (auto start = builder_sessions::read_start(*value)) {
      // Reading a start proves nothing about its scope; the two checks inside hold only once the
      // contract has passed.
      if (builder_sessions::check_atomic_contract(*start, "velmoria-dev")) {
        fuzzing::check(start->tenant_id == "velmoria-dev", "this scope");
        fuzzing::check(start->gathering.gathering_id.find("build-") != std::string::npos, "its own gathering");
      }
    }
  }
  return 0;
}
