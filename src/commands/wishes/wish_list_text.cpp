/*
 * Reads the wish list in a single pass over the text, filling the records as the keys go by. It
 * may give up at any point: a false from a nested read travels up to `read_wish_list_directly`,
 * which drops what it had and returns nullopt, and `read_wish_list_reply` then runs the strict
 * reader on the same text. So this path need not explain an error, but what it does accept must
 * match the strict reader's result.
 */
#include "commands/wishes/wish_list_text.h"

#include <algorithm>

#include "commands/desk_scan.h"

namespace velmoria::commands::wishes {

using namespace desk_scan;

namespace {

// The number given to `seen.first` is the field's bit in the final mask. 0b111 asks for bits 0 to
// 2, the id, title and plan block; surface and difficulty, bits 3 and 4, may be missing.
bool read_plan(Scanner& scan, std::string& name, PublicPlanDto& plan) {
  Seen seen;
  const bool read = read_object(scan, name, [&](std::string_view key) {
    if (key == "plan_id") return seen.first(0) && read_text(scan, plan.plan_id);
    if (key == "title") return seen.first(1) && read_text(scan, plan.title);
    if (key == "public_plan_block") return seen.first(2) && read_text(scan, plan.public_plan_block);
    if (key == "surface") return seen.first(3) && read_text_or_null(scan, plan.surface);
    if (key == "difficulty") return seen.first(4) && read_text_or_null(scan, plan.difficulty);
    return skip_value(scan);
  });
  return read && seen.has_all(0b111);
}

bool read_published_plan(Scanner& scan, std::string& name, std::optional<PublicPlanDto>& out) {
  scan.skip_space();
  // An "n" can only begin null here, so the word is read whole and the plan left empty.
  if (scan.peek() == 'n') {
    out.reset();
    return scan.read_word("null");
  }
  // The plan's array form is left to the strict reader.
  return scan.peek() == '{' && read_plan(scan, name, out.emplace());
}

// Every field but the optional texts and the plan must be there.
constexpr std::uint64_t kRequired = 0b11'1000'0010'1111;

// `kRequired` has bits 0 to 3, 5 and 11 to 13 set: id, tenant_id, author, raw_text, status,
// created_at, updated_at and demand_count. These numbers must stay in step with the mask and with
// the required fields of `read_wish_record`.
bool read_wish(Scanner& scan, std::string& name, WishRecordDto& w) {
  Seen seen;
  const bool read = read_object(scan, name, [&](std::string_view key) {
    // Sorting by length first spares comparing each key with every name. The case must equal the
    // name's length: a key placed under the wrong one would be skipped as unknown, and if it is
    // required, `has_all` would then turn down every list.
    switch (key.size()) {
      case 2:
        if (key == "id") return seen.first(0) && read_text(scan, w.id);
        break;
      case 4:
        if (key == "lane") return seen.first(4) && read_text_or_null(scan, w.lane);
        break;
      case 6:
        if (key == "author") return seen.first(2) && read_text(scan, w.author);
        if (key == "status") return seen.first(5) && read_text(scan, w.status);
        break;
      case 8:
        if (key == "raw_text") return seen.first(3) && read_text(scan, w.raw_text);
        if (key == "build_id") return seen.first(9) && read_text_or_null(scan, w.build_id);
        break;
      case 9:
        if (key == "tenant_id") return seen.first(1) && read_text(scan, w.tenant_id);
        break;
      case 10:
        if (key == "created_at") return seen.first(11) && read_text(scan, w.created_at);
        if (key == "updated_at") return seen.first(12) && read_text(scan, w.updated_at);
        break;
      case 11:
        if (key == "destination") return seen.first(7) && read_text_or_null(scan, w.destination);
        break;
      case 12:
        if (key == "demand_count") return seen.first(13) && read_i64(scan, w.demand_count);
        break;
      case 14:
        // The plan's reader reuses the same `name` buffer, so `key` is not touched again after
        // this call.
        if (key == "published_plan") return seen.first(14) && read_published_plan(scan, name, w.published_plan);
        break;
      case 15:
        if (key == "triage_metadata") return seen.first(6) && read_text_or_null(scan, w.triage_metadata);
        if (key == "catalog_item_id") return seen.first(10) && read_text_or_null(scan, w.catalog_item_id);
        break;
      case 19:
        if (key == "watercooler_room_id") return seen.first(8) && read_text_or_null(scan, w.watercooler_room_id);
        break;
      default: break;
    }
    return skip_value(scan);
  });
  return read && seen.has_all(kRequired);
}

}  // namespace

std::optional<std::vector<WishRecordDto>> read_wish_list_directly(std::string_view text) {
  // A NUL byte or a byte-order mark is refused before the strict parser sees the text; leave
  // both to it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  Scanner scan(text);
  // For 200 wishes of 600 bytes, 120,000 / 512 + 1 reserves 235 places. The cap of 1024 limits
  // just this first reservation; a longer list still grows.
  std::vector<WishRecordDto> wishes;
  // A wish takes some 600 bytes of the reply: room for all of them up front, within reason.
  wishes.reserve(std::min<std::size_t>(text.size() / 512 + 1, 1024));
  std::string name;
  const bool read = read_array(scan, [&] {
    scan.skip_space();
    // A record's array form is left to the strict reader.
    return scan.peek() == '{' && read_wish(scan, name, wishes.emplace_back());
  });
  scan.skip_space();
  // White space may follow the array, but anything else after it sends the text to the strict
  // reader.
  if (!read || !scan.at_end()) return std::nullopt;
  return wishes;
}

}  // namespace velmoria::commands::wishes
