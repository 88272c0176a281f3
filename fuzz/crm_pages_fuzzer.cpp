// The activity page, touch receipt and panel readers on arbitrary bytes: they never crash; a page
// they accept reads back to itself from what it writes, a receipt they accept is for the request's
// touch with well-formed hashes, and every panel read from a list has a member.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/crm/crm_commands.h"
#include "commands/crm/crm_history.h"
#include "commands/crm/crm_touch.h"
#include "commands/crm/crm_update.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  using namespace velmoria::commands::crm;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (!text::is_valid_utf8(body)) return 0;
  if (auto page = read_history_page_text(body)) {
    std::string written;
    append_json_text(written, *page);
    auto again = read_history_page_text(written);
    fuzzing::check(again.has_value() && *again == *page, "a written page reads to the same page");
  }
  if (auto receipt = checked_receipt(body, "tp-1")) {
    fuzzing::check(receipt->touchpoint_id == "tp-1", "a receipt is for the request's touch");
    fuzzing::check(is_lower_hex(receipt->sha8, 8) && is_record_hash(receipt->record_hash), "a receipt's hashes are well formed");
  }
  if (auto panels = panels_of(body))
    for (const auto& panel : panels->panels) fuzzing::check(!is_blank(panel.member_id), "every panel has a member");
  return 0;
}
