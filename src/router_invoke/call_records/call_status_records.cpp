/*
 * Decodes a call's processing status and the discovery listing from wire values, and holds the
 * rules their fields must meet. decode_status reads and cross-checks in one step, returning
 * nothing if either part fails. The discovery side is split up: read_discovery_page settles keys
 * and types, valid_envelope judges the page as a whole, readable and desk_accepts judge a single
 * call, and first_eligible picks a call from a queue. Reading a page does not run the later
 * checks, so the caller has to apply them.
 */
#include "router_invoke/call_records/call_status_records.h"

#include <array>

#include "core/text/time_text.h"
#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/exact_record.h"
#include "router_invoke/call_processor/scalars.h"
#include "runtime/call_wire.h"

namespace velmoria::commands {
namespace {

using runtime::WireValue;


bool is_null(const WireValue* v) { return v->kind == WireValue::Kind::Null; }

// A code outside the enum's variants is a failure, not a default. One new word from the runtime
// therefore makes the whole record unreadable until the variants list it.
template <class E>
std::optional<E> read_code(const WireValue& value) {
  if (!value.is_string()) return std::nullopt;
  for (const auto& v : EnumTraits<E>::variants)
    if (v.name == value.text) return v.value;
  return std::nullopt;
}

// A nullable code: the outer optional is the read, the inner one the value.
template <class E>
std::optional<std::optional<E>> read_nullable_code(const WireValue& value) {
  // Returns a filled outer optional around an empty inner one. A plain std::nullopt here would
  // report a failed read instead of a null.
  if (value.kind == WireValue::Kind::Null) return std::optional<E>{};
  auto code = read_code<E>(value);
  if (!code) return std::nullopt;
  return std::optional<E>{*code};
}

// Uses the same two layers as read_nullable_code: null is a successful read without a value, a
// number is a failed read. An empty string counts as a value.
std::optional<std::optional<std::string>> read_nullable_text(const WireValue& value) {
  if (value.kind == WireValue::Kind::Null) return std::optional<std::string>{};
  if (!value.is_string()) return std::nullopt;
  return std::optional<std::string>{value.text};
}

// A whole number may arrive as either wire kind, so both are tried. The range is tested before the
// cast because the cast would wrap: 4294967296 would turn into 0.
std::optional<std::uint32_t> read_u32(const WireValue& value) {
  if (value.kind == WireValue::Kind::Unsigned && value.unsigned_integer <= UINT32_MAX)
    return static_cast<std::uint32_t>(value.unsigned_integer);
  if (value.kind == WireValue::Kind::Integer && value.integer >= 0 && value.integer <= UINT32_MAX)
    return static_cast<std::uint32_t>(value.integer);
  return std::nullopt;
}

std::optional<CallUnitRef> read_unit_ref(const WireValue& value) {
  auto m = calls::known_record<2>(value, {"kind", "index"});
  if (!m) return std::nullopt;
  auto kind = read_code<CallUnitKind>(*(*m)[0]);
  auto index = read_u32(*(*m)[1]);
  if (!kind || !index) return std::nullopt;
  return CallUnitRef{*kind, *index};
}

std::optional<CallResolutionOffer> read_offer(const WireValue& value) {
  auto m = calls::known_record<5>(value, {"kind", "client", "connection_id", "candidate_key", "expected_binding_token"});
  if (!m) return std::nullopt;
  const auto& f = *m;
  auto kind = read_code<CallResolutionKind>(*f[0]);
  if (!kind) return std::nullopt;
  CallResolutionOffer offer{*kind, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // Null leaves the client empty. Anything else must read as a client or the whole offer fails;
  // unknown keys inside it are skipped.
  if (!is_null(f[1])) {
    offer.client = read_rule_client(*f[1], false);
    if (!offer.client) return std::nullopt;
  }
  auto connection = read_nullable_text(*f[2]);
  auto candidate = read_nullable_text(*f[3]);
  auto token = read_nullable_text(*f[4]);
  // Tests the outer optionals only. A null field passes here, and offer_fits later decides whether
  // the offer's kind allows it.
  if (!connection || !candidate || !token) return std::nullopt;
  offer.connection_id = std::move(*connection);
  offer.candidate_key = std::move(*candidate);
  offer.expected_binding_token = std::move(*token);
  return offer;
}

// The limit counts bytes and is tested first, so overlong text never reaches the parser.
bool rfc3339_within(std::string_view text, std::size_t limit) {
  return text.size() <= limit && text::parse_rfc3339(text).has_value();
}

// Dereferences the resolution at once, so it may be called only when one is set.
bool offer_fits(const CallProcessingStatus& s) {
  const auto& offer = *s.resolution;
  // A client offer belongs to the AwaitingClient phase alone and must leave its other four fields
  // empty.
  if (offer.kind == CallResolutionKind::Client)
    return s.phase == CallPhase::AwaitingClient && !offer.client && !offer.connection_id && !offer.candidate_key &&
           !offer.expected_binding_token;
  // An event offer needs one of these three phases and, at the same time, an event status of
  // AwaitingAssociation.
  const bool phase = s.phase == CallPhase::Ready || s.phase == CallPhase::Committing || s.phase == CallPhase::Complete;
  if (s.event_status != CallEventStatus::AwaitingAssociation || !phase) return false;
  if (!offer.client) return false;
  // The bounds apply to the result of scalar_count, not to the byte size that valid_client tests.
  const auto client_length = calls::scalar_count(offer.client->id);
  if (client_length < 1 || client_length > 200) return false;
  if (!offer.connection_id || !runtime::call_wire::is_canonical_uuid4(*offer.connection_id)) return false;
  if (!offer.candidate_key || !candidate_key_form(*offer.candidate_key)) return false;
  return offer.expected_binding_token && calls::is_digest(*offer.expected_binding_token);
}

}  // namespace

std::optional<CallProcessingStatus> decode_status(const WireValue& value) {
  auto m = calls::known_record<11>(value, {"job_id", "stage_hash", "phase", "next_unit", "dispatch_state", "history_status",
                                     "event_status", "reason_code", "history_reason_code", "event_reason_code",
                                     "resolution"});
  if (!m) return std::nullopt;
  const auto& f = *m;
  CallProcessingStatus s;
  auto job = read_nullable_text(*f[0]);
  auto stage = read_nullable_text(*f[1]);
  auto phase = read_code<CallPhase>(*f[2]);
  auto dispatch = read_nullable_code<CallDispatchState>(*f[4]);
  auto history = read_code<CallHistoryStatus>(*f[5]);
  auto event = read_code<CallEventStatus>(*f[6]);
  auto reason = read_nullable_code<CallStageReason>(*f[7]);
  auto history_reason = read_nullable_code<CallHistoryReason>(*f[8]);
  auto event_reason = read_nullable_code<CallEventReason>(*f[9]);
  // Everything is tested before the first dereference below. For the nullable fields this asks
  // whether the read worked, not whether a value is present.
  if (!job || !stage || !phase || !dispatch || !history || !event || !reason || !history_reason || !event_reason)
    return std::nullopt;
  s.job_id = std::move(*job);
  s.stage_hash = std::move(*stage);
  s.phase = *phase;
  s.dispatch_state = *dispatch;
  s.history_status = *history;
  s.event_status = *event;
  s.reason_code = *reason;
  s.history_reason_code = *history_reason;
  s.event_reason_code = *event_reason;
  // Null is handled before the call, so an empty result from read_unit_ref can only mean a
  // malformed unit.
  if (!is_null(f[3])) {
    s.next_unit = read_unit_ref(*f[3]);
    if (!s.next_unit) return std::nullopt;
  }
  if (!is_null(f[10])) {
    s.resolution = read_offer(*f[10]);
    if (!s.resolution) return std::nullopt;
  }

  // A call that has not started must carry nothing but the initial values; a single leftover id,
  // reason or offer refuses the status.
  if (s.phase == CallPhase::NotStarted) {
    if (s.job_id || s.stage_hash || s.next_unit || s.dispatch_state || s.reason_code || s.history_reason_code ||
        s.event_reason_code || s.resolution || s.history_status != CallHistoryStatus::Pending ||
        s.event_status != CallEventStatus::NotRequested)
      return std::nullopt;
    // Must return here, because the next check demands the two digests that this phase has to
    // lack.
    return s;
  }
  if (!s.job_id || !calls::is_digest(*s.job_id) || !s.stage_hash || !calls::is_digest(*s.stage_hash))
    return std::nullopt;
  if (s.next_unit) {
    // Scan units have a limit of their own, while Extract and Verify share the other. The highest
    // accepted index is one below the limit.
    const auto limit = s.next_unit->kind == CallUnitKind::Scan ? calls::kScanIndexLimit : calls::kPartIndexLimit;
    if (s.next_unit->index >= limit) return std::nullopt;
  }
  // A missing resolution is accepted in every phase, AwaitingClient included.
  if (s.resolution && !offer_fits(s)) return std::nullopt;
  return s;
}

bool call_id(std::string_view text) {
  // The prefix takes 5 characters, which leaves 64 of the 69 for the digest. The size test also
  // ensures that substr(5) stays in range.
  return text.size() == 69 && text.starts_with("call_") && calls::is_digest(text.substr(5));
}

bool candidate_key_form(std::string_view key) {
  if (key.empty() || key.size() > 200) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

bool opaque(std::string_view text) {
  if (text.empty() || text.size() > 4096) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up are negative and would compare below 0x20, so
    // without the cast every non-ASCII letter would be refused.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // Only this range is refused after C2: U+00A0, written C2 A0, passes, and so does é, written
      // C3 A9.
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

std::optional<CallDiscoveryPage> read_discovery_page(const WireValue& value) {
  auto m = calls::known_record<4>(value, {"items", "next_cursor", "pass_end_reached", "coverage"});
  if (!m) return std::nullopt;
  const auto& f = *m;
  auto cursor = read_nullable_text(*f[1]);
  // Coverage may be any string at this point; valid_envelope compares it with the one accepted
  // value.
  if (!f[0]->is_array() || !cursor || f[2]->kind != WireValue::Kind::Bool || !f[3]->is_string()) return std::nullopt;
  CallDiscoveryPage page{{}, std::move(*cursor), f[2]->boolean, f[3]->text};
  page.items.reserve(f[0]->items.size());
  for (const auto& item : f[0]->items) {
    auto c = calls::known_record<8>(item, {"call_id", "source_revision", "provider", "occurred_at", "retention_expires_at",
                                     "availability", "automation_authorized", "consent_version"});
    // One malformed item fails the whole page; items are not dropped singly.
    if (!c) return std::nullopt;
    const auto& k = *c;
    // The first six names in the list are the string fields, call_id to availability. A name
    // inserted among them shifts this bound and the indices 6 and 7 below.
    for (std::size_t i = 0; i < 6; ++i)
      if (!k[i]->is_string()) return std::nullopt;
    auto consent = read_nullable_text(*k[7]);
    if (k[6]->kind != WireValue::Kind::Bool || !consent) return std::nullopt;
    page.items.push_back(DiscoveredCall{k[0]->text, k[1]->text, k[2]->text, k[3]->text, k[4]->text, k[5]->text,
                                        k[6]->boolean, std::move(*consent)});
  }
  return page;
}

bool valid_envelope(const CallDiscoveryPage& page) {
  if (page.items.size() > kDiscoveryPageLimit) return false;
  if (page.coverage != "new_format_sources_only") return false;
  // Exactly one of the two must hold. A cursor together with the end flag compares true with true,
  // and neither of them compares false with false; both cases are refused.
  if (page.next_cursor.has_value() == page.pass_end_reached) return false;
  if (page.next_cursor && !opaque(*page.next_cursor)) return false;
  // The views point into page.items, which stays unchanged while the set is in use. The same call
  // id may appear twice if its revisions differ.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& call : page.items)
    if (!seen.insert({call.call_id, call.source_revision}).second) return false;
  return true;
}

bool readable(const DiscoveredCall& call) { return call_id(call.call_id) && opaque(call.source_revision); }

// An absent consent version passes. automation_authorized has no influence on the result, so a
// caller that depends on it must test it separately.
bool desk_accepts(const DiscoveredCall& call) {
  return readable(call) && (call.provider == "granola" || call.provider == "zoom") &&
         rfc3339_within(call.occurred_at, 64) && rfc3339_within(call.retention_expires_at, 64) &&
         (call.availability == "ready" || call.availability == "unavailable") &&
         (!call.consent_version || call.consent_version->size() <= 100);
}

std::optional<std::size_t> first_eligible(const std::deque<DiscoveredCall>& queue,
                                          const std::set<std::pair<std::string, std::string>>& excluded) {
  for (std::size_t i = 0; i < queue.size(); ++i) {
    // Unreadable calls are passed over but stay in the queue, so the returned position counts
    // them. It holds only until the queue changes.
    if (!readable(queue[i])) continue;
    if (!excluded.contains({queue[i].call_id, queue[i].source_revision})) return i;
  }
  return std::nullopt;
}

}  // namespace velmoria::commands
