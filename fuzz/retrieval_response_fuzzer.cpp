// The reader of the brain's retrieval replies on arbitrary bytes: it never crashes, and a reply it
// accepts reads back to the same record from the interface form it is handed on in (nothing
// half-read, nothing invented). The feedback acknowledgement is held to the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "retrieval/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto first = retrieval::read_retrieval_response(body)) {
    const Json written = write_json(*first);
    fuzzing::check(written.size() == 15, "the interface form carries all fifteen keys");
    auto again = retrieval::read_retrieval_response(written.dump());
    fuzzing::check(again.has_value() && *again == *first, "an accepted reply reads back unchanged");
  }
  if (auto ack = retrieval::read_feedback_response(body)) {
    auto again = retrieval::read_feedback_response(write_json(*ack).dump());
    fuzzing::check(again.has_value() && *again == *ack, "an accepted acknowledgement reads back unchanged");
  }
  return 0;
}
