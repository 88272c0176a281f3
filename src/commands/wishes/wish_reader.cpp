/*
 * Turns parsed runtime replies into wish records and builds the addresses the wish calls go to.
 * Each record has a table of fields that pairs a key with a member and a reader, and the tables
 * nest, so a submit or triage reply reads its wish through `read_wish_record`. Lists try the
 * direct text reader first and come back to these tables when it declines. `validate_record` is a
 * separate step that checks the content of a record after its shape has been read.
 */
#include "commands/wishes/wish_reader.h"

#include <limits>

#include "auth/scope_ids.h"
#include "commands/desk_wire.h"
#include "commands/wishes/wish_list_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::wishes {

using namespace desk_wire;

namespace {

const auto& read_i64 = runtime::read_wire_i64;
const auto& read_f64 = runtime::read_wire_f64;

const auto& s = runtime::read_wire_string;
const auto& os = runtime::read_wire_optional_string;

// The table is a function-local static: built on the first call, shared by later ones, and its
// initialization is thread-safe, which matters when replies are read on worker threads.
WireResult<PublicPlanDto> read_plan(const WireValue& v) {
  using P = PublicPlanDto;
  static const std::vector<WireField<P>> f{required("plan_id", &P::plan_id, s), required("title", &P::title, s),
                                           required("public_plan_block", &P::public_plan_block, s),
                                           optional("surface", &P::surface, os), optional("difficulty", &P::difficulty, os)};
  return runtime::read_wire_record<P>(v, "PublicPlanDto", f);
}

WireResult<CapabilityAvailabilityDto> read_available(const WireValue& v) {
  using C = CapabilityAvailabilityDto;
  static const std::vector<WireField<C>> f{required("source_slug", &C::source_slug, s),
                                           required("display_name", &C::display_name, s)};
  return runtime::read_wire_record<C>(v, "CapabilityAvailabilityDto", f);
}

// Unicode white space, as the contract counts it.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True as soon as one character is not white space; empty text gives false. A zero-width space,
// U+200B, lies outside the white space ranges and so counts as visible.
bool has_visible(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    char32_t c = byte;
    std::size_t length = 1;
    // The lead byte gives the length and the top bits. For a no-break space, C2 A0: C2 leaves 2,
    // and (2 << 6) | 0x20 is 0xA0, which is white space, so the loop moves on by two bytes.
    if (byte >= 0xF0) length = 4, c = byte & 0x07;
    else if (byte >= 0xE0) length = 3, c = byte & 0x0F;
    else if (byte >= 0xC0) length = 2, c = byte & 0x1F;
    // The bound on `i + k` keeps a sequence cut off at the end from reading past the text.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(c)) return true;
    i += length;
  }
  return false;
}

}  // namespace

// The direct list reader keeps its own copy of this shape in `read_wish` and `kRequired`. A field
// added here, or one that changes between required and optional, must change there as well, or the
// same wish would read differently depending on the path.
WireResult<WishRecordDto> read_wish_record(const WireValue& v) {
  using W = WishRecordDto;
  static const std::vector<WireField<W>> f{
      required("id", &W::id, s),
      required("tenant_id", &W::tenant_id, s),
      required("author", &W::author, s),
      required("raw_text", &W::raw_text, s),
      optional("lane", &W::lane, os),
      required("status", &W::status, s),
      optional("triage_metadata", &W::triage_metadata, os),
      optional("destination", &W::destination, os),
      optional("watercooler_room_id", &W::watercooler_room_id, os),
      optional("build_id", &W::build_id, os),
      optional("catalog_item_id", &W::catalog_item_id, os),
      required("created_at", &W::created_at, s),
      required("updated_at", &W::updated_at, s),
      required("demand_count", &W::demand_count, read_i64),
      {"published_plan", WireField<W>::Presence::Defaulted, runtime::wire_member(&W::published_plan, nullable(read_plan))}};
  return runtime::read_wire_record<W>(v, "WishRecordDto", f);
}

// The runtime wraps the new wish in an object, and `wish` is required, so a reply without it is an
// error and not an empty record.
WireResult<WishSubmitResponseDto> read_wish_submit(const WireValue& v) {
  using R = WishSubmitResponseDto;
  static const std::vector<WireField<R>> f{required("wish", &R::wish, read_wish_record)};
  return runtime::read_wire_record<R>(v, "WishSubmitResponseDto", f);
}

// One unreadable record fails the whole list, because `TRY` returns its error at once; a caller
// does not get a shortened list. The order of the reply is kept.
WireResult<std::vector<WishRecordDto>> read_wish_list(const WireValue& v) {
  if (!v.is_array()) return std::unexpected(WireReadError{"invalid type: expected a sequence"});
  std::vector<WishRecordDto> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) out.push_back(TRY(read_wish_record(item)));
  return out;
}

// Just the confidence, the reason code and the disambiguation flag are required. The wish, its
// plan and the available capability go through `nullable`, so a null there is a valid answer and
// callers must check before using them.
WireResult<WishTriageResponseDto> read_wish_triage(const WireValue& v) {
  using R = WishTriageResponseDto;
  static const std::vector<WireField<R>> f{
      {"wish", WireField<R>::Presence::Defaulted, runtime::wire_member(&R::wish, nullable(read_wish_record))},
      {"lane", WireField<R>::Presence::Defaulted, runtime::wire_member(&R::lane, os)},
      {"signal_subroute", WireField<R>::Presence::Defaulted, runtime::wire_member(&R::signal_subroute, os)},
      {"routed_to", WireField<R>::Presence::Defaulted, runtime::wire_member(&R::routed_to, os)},
      required("confidence", &R::confidence, read_f64),
      required("reason_code", &R::reason_code, s),
      required("needs_disambiguation", &R::needs_disambiguation, runtime::read_wire_bool),
      {"published_plan", WireField<R>::Presence::Defaulted, runtime::wire_member(&R::published_plan, nullable(read_plan))},
      {"already_available", WireField<R>::Presence::Defaulted,
       runtime::wire_member(&R::already_available, nullable(read_available))}};
  return runtime::read_wire_record<R>(v, "WishTriageResponseDto", f);
}

// The direct reader is tried only on an answer below 400 whose text could be read. In the other
// cases, and when it returns nullopt, `read_wish_reply` gets the untouched outcome, so error texts
// come from one place.
Expected<std::vector<WishRecordDto>, IpcError> read_wish_list_reply(const Expected<DeskAnswer, std::string>& outcome) {
  if (outcome && outcome->status < 400 && outcome->text)
    if (auto wishes = read_wish_list_directly(*outcome->text)) return std::move(*wishes);
  return read_wish_reply(outcome, read_wish_list);
}

// Catches replies that have the right shape but cannot be used: blank texts, a record of another
// workspace, or a negative count. A `demand_count` of 0 passes and -1 does not. Optional fields
// are not looked at, and the record readers above do not call this.
Expected<void, IpcError> validate_record(const WishRecordDto& record, std::string_view tenant_id) {
  const bool ok = has_visible(record.id) && has_visible(record.author) && has_visible(record.raw_text) &&
                  has_visible(record.status) && has_visible(record.created_at) && has_visible(record.updated_at) &&
                  record.tenant_id == tenant_id && record.demand_count >= 0;
  if (!ok) return std::unexpected(IpcError::runtime("wish response failed its contract"));
  return {};
}

// Trailing slashes are dropped first so that the join has exactly one: "base//" becomes "base"
// before "/admin/wishes/" is added. The workspace id goes in only after `runtime_path_segment` has
// accepted it.
Expected<std::string, IpcError> wish_base(std::string_view base_url, std::string_view tenant_id) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  auto tenant = TRY(auth::runtime_path_segment("workspace id", tenant_id));
  return std::string(base_url) + "/admin/wishes/" + std::string(tenant);
}

// The workspace id is checked before the wish id, so when both are bad the error is about the
// workspace.
Expected<std::string, IpcError> wish_url(std::string_view base_url, std::string_view tenant_id, std::string_view wish_id) {
  auto base = TRY(wish_base(base_url, tenant_id));
  auto wish = TRY(auth::runtime_path_segment("wish id", wish_id));
  return base + "/" + std::string(wish);
}

}  // namespace velmoria::commands::wishes
