/*
 * Reads leases, units, proposals and claims from parsed wire values, and writes a unit back as
 * JSON. Reading runs from the outside in: a lease reads its unit, a unit its proposal, a proposal
 * its claims. A failure at any depth comes back as an empty optional and empties the whole result,
 * so no caller receives a partly filled structure. The words for kinds and effects are spelled out
 * once for reading and once for writing, and the two sides must be changed together.
 */
#include "router_invoke/call_processor/exact_record.h"
#include "router_invoke/call_processor/unit.h"

namespace velmoria::calls {
namespace {

using runtime::WireValue;

// The match is exact and case-sensitive: "SCAN" reads, "scan" does not. The words must agree with
// kind_code.
std::optional<Kind> read_kind(const WireValue& value) {
  if (!value.is_string()) return std::nullopt;
  if (value.text == "SCAN") return Kind::Scan;
  if (value.text == "EXTRACT") return Kind::Extract;
  if (value.text == "VERIFY") return Kind::Verify;
  return std::nullopt;
}

std::optional<Effect> read_effect(const WireValue& value) {
  if (!value.is_string()) return std::nullopt;
  if (value.text == "history") return Effect::History;
  if (value.text == "event") return Effect::Event;
  return std::nullopt;
}

std::optional<Claim> read_claim(const WireValue& value) {
  // The fields come back in the order in which the names are listed, so index 2 is the content. It
  // is taken over with no check on its type.
  const auto fields = exact_record<3>(value, {"claim_id", "effect", "content"});
  if (!fields) return std::nullopt;
  auto id = read_text(*(*fields)[0]);
  auto effect = read_effect(*(*fields)[1]);
  if (!id || !effect) return std::nullopt;
  return Claim{std::move(*id), *effect, *(*fields)[2]};
}

std::optional<Proposal> read_proposal(const WireValue& value) {
  const auto fields = exact_record<2>(value, {"proposal_hash", "claims"});
  if (!fields) return std::nullopt;
  auto hash = read_text(*(*fields)[0]);
  const auto& claims = *(*fields)[1];
  // An empty array is accepted and gives a proposal without claims; a single unreadable claim
  // fails the whole proposal.
  if (!hash || !claims.is_array()) return std::nullopt;
  Proposal proposal{std::move(*hash), {}};
  proposal.claims.reserve(claims.items.size());
  for (const auto& item : claims.items) {
    auto claim = read_claim(item);
    if (!claim) return std::nullopt;
    proposal.claims.push_back(std::move(*claim));
  }
  return proposal;
}

Json claim_json(const Claim& claim) {
  // If the content cannot be converted, a default Json value stands in, so the claim is still
  // written with all three keys.
  Json content = runtime::read_wire_any(claim.content).value_or(Json());
  return Json{{"claim_id", claim.claim_id}, {"effect", effect_word(claim.effect)}, {"content", std::move(content)}};
}

}  // namespace

std::string_view kind_code(Kind kind) {
  switch (kind) {
    case Kind::Scan: return "SCAN";
    case Kind::Extract: return "EXTRACT";
    case Kind::Verify: return "VERIFY";
  }
  return "";
}

// Whatever is not History is written as "event", so a third effect would need its own branch here
// and in read_effect.
std::string_view effect_word(Effect effect) { return effect == Effect::History ? "history" : "event"; }

std::optional<Unit> read_unit(const WireValue& value) {
  // The indices into f follow this list: f[6] is the proposal and f[7] the time. Reordering the
  // names without the indices would mix up fields.
  const auto fields = exact_record<8>(
      value, {"kind", "index", "start_scalar", "end_scalar", "input_hash", "text", "proposal", "occurred_at"});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  auto kind = read_kind(*f[0]);
  auto index = read_unsigned(*f[1]);
  auto start = read_unsigned(*f[2]);
  auto end = read_unsigned(*f[3]);
  auto input_hash = read_text(*f[4]);
  auto text = read_text(*f[5]);
  auto occurred_at = read_text(*f[7]);
  if (!kind || !index || !start || !end || !input_hash || !text || !occurred_at) return std::nullopt;
  std::optional<Proposal> proposal;
  // A null proposal means the unit has none. A proposal that is present but malformed fails the
  // unit instead of passing as absent.
  if (f[6]->kind != WireValue::Kind::Null) {
    proposal = read_proposal(*f[6]);
    if (!proposal) return std::nullopt;
  }
  return Unit{*kind, *index, *start, *end, std::move(*input_hash), std::move(*text), std::move(proposal),
              std::move(*occurred_at)};
}

std::optional<Lease> read_lease(const WireValue& value) {
  const auto fields = exact_record<7>(value, {"job_id", "lease_token", "next_dispatch_id", "unit", "manifest_hash",
                                              "deadline", "prompt_version"});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  auto job_id = read_text(*f[0]);
  auto token = read_text(*f[1]);
  auto dispatch = read_text(*f[2]);
  auto unit = read_unit(*f[3]);
  auto manifest = read_text(*f[4]);
  auto deadline = read_text(*f[5]);
  auto version = read_text(*f[6]);
  if (!job_id || !token || !dispatch || !unit || !manifest || !deadline || !version) return std::nullopt;
  return Lease{std::move(*job_id), std::move(*token), std::move(*dispatch), std::move(*unit),
               std::move(*manifest), std::move(*deadline), std::move(*version)};
}

// Text that does not parse and a value of the wrong shape give the same empty result; the caller
// cannot tell them apart.
std::optional<Lease> read_lease(std::string_view text) {
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return std::nullopt;
  return read_lease(*parsed);
}

Json Unit::to_json() const {
  // Stays null when there is no proposal, so the key is still written and read_unit, which asks
  // for all eight keys, finds it.
  Json proposal_json = nullptr;
  if (proposal) {
    Json claims = Json::array();
    for (const auto& claim : proposal->claims) claims.push_back(claim_json(claim));
    proposal_json = Json{{"proposal_hash", proposal->proposal_hash}, {"claims", std::move(claims)}};
  }
  return Json{{"kind", kind_code(kind)},   {"index", index},        {"start_scalar", start_scalar},
              {"end_scalar", end_scalar},  {"input_hash", input_hash}, {"text", text},
              {"proposal", proposal_json}, {"occurred_at", occurred_at}};
}

}  // namespace velmoria::calls
