// The sales snapshot reader on arbitrary bytes: it never crashes, and a snapshot it accepts is
// written to a text that reads to the same snapshot and is written again byte for byte (read,
// write, read is stable); the reference and hash checks answer the same on both reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/crm/crm_read_wire.h"
#include "commands/crm/crm_records.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  using namespace velmoria::commands::crm;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (!text::is_valid_utf8(body)) return 0;
  auto first = read_snapshot_text(body);
  if (!first) return 0;
  const std::string written = snapshot_text(*first);
  auto second = read_snapshot_text(written);
  fuzzing::check(second.has_value(), "a written snapshot reads");
  fuzzing::check(*second == *first, "a written snapshot reads to the same snapshot");
  fuzzing::check(snapshot_text(*second) == written, "a snapshot is written the same twice");
  fuzzing::check(snapshot_checks_pass(*first) == snapshot_checks_pass(*second), "the checks answer the same");
  return 0;
}
