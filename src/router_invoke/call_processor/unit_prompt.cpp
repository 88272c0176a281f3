/*
 * Builds the prompt for a unit once its fields and digests agree with one another. Lease::prompt
 * checks the lease's own fields and the template version, then hands over to Unit::prompt, which
 * checks the text, range and hashes, joins the template's texts with the unit's canonical JSON and
 * finally measures the result. The overloads without a template parse the built-in one and pass it
 * down, so a single parsed copy serves the whole call.
 */
#include <set>

#include "core/text/time_text.h"
#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/exact_record.h"
#include "router_invoke/call_processor/prompt_template.h"
#include "router_invoke/call_processor/scalars.h"
#include "router_invoke/call_processor/unit.h"

namespace velmoria::calls {
namespace {

using runtime::WireMember;
using runtime::WireValue;

bool is_rfc3339(std::string_view text) { return text::parse_rfc3339(text).has_value(); }

// Used both for the proposal's digest and for the prompt input, so the model sees the claims in
// the form the proposal hash covers. A change here alters the digest, and hashes that arrive with
// units would no longer match.
WireValue claim_value(const Claim& claim) {
  return wire_object({{"claim_id", wire_string(claim.claim_id)},
                      {"effect", wire_string(std::string(effect_word(claim.effect)))},
                      {"content", claim.content}});
}

// The VERIFY checks: every claim bound to its content, the proposal to its claims; yields the
// expected input digest.
std::optional<std::string> verified_input_digest(const Proposal& proposal, const std::string& text_digest) {
  if (!is_digest(proposal.proposal_hash) || proposal.claims.size() > kMaxClaims) return std::nullopt;
  std::set<std::string_view> seen;
  std::vector<WireValue> claims;
  claims.reserve(proposal.claims.size());
  for (const auto& claim : proposal.claims) {
    if (!is_digest(claim.claim_id) || !seen.insert(claim.claim_id).second || !claim.content.is_object())
      return std::nullopt;
    // A claim's id is the digest of the two-item array of effect word and content, so changing
    // either one breaks the match.
    auto bound = canonical(wire_array({wire_string(std::string(effect_word(claim.effect))), claim.content}));
    if (!bound || digest(*bound) != claim.claim_id) return std::nullopt;
    claims.push_back(claim_value(claim));
  }
  // Arrays keep their order in canonical text, so the same claims in another order give another
  // proposal hash. With no claims the hashed text is "[]".
  auto all = canonical(wire_array(std::move(claims)));
  if (!all || digest(*all) != proposal.proposal_hash) return std::nullopt;
  // Hashing the two digests as a pair ties this text to this proposal; replacing either one
  // changes the input hash.
  auto pair = canonical(wire_array({wire_string(text_digest), wire_string(proposal.proposal_hash)}));
  if (!pair) return std::nullopt;
  return digest(*pair);
}

WireValue unit_input(const Unit& unit, std::string_view manifest_hash, const WireValue& templ) {
  WireValue proposal = wire_null();
  if (unit.proposal) {
    std::vector<WireValue> claims;
    for (const auto& claim : unit.proposal->claims) claims.push_back(claim_value(claim));
    proposal = wire_object({{"proposal_hash", wire_string(unit.proposal->proposal_hash)},
                            {"claims", wire_array(std::move(claims))}});
  }
  // The order of this list has no effect on the prompt, because canonical() sorts the keys. A unit
  // without a proposal still carries the key, with null.
  std::vector<WireMember> members{{"kind", wire_string(std::string(kind_code(unit.kind)))},
                                  {"index", wire_unsigned(unit.index)},
                                  {"start_scalar", wire_unsigned(unit.start_scalar)},
                                  {"end_scalar", wire_unsigned(unit.end_scalar)},
                                  {"input_hash", wire_string(unit.input_hash)},
                                  {"text", wire_string(unit.text)},
                                  {"proposal", std::move(proposal)},
                                  {"occurred_at", wire_string(unit.occurred_at)},
                                  {"manifest_hash", wire_string(std::string(manifest_hash))}};
  if (unit.kind == Kind::Extract) {
    const auto* fields = template_member(templ, "allowed_event_fields");
    members.push_back({"allowed_event_fields", fields != nullptr && fields->is_array() ? *fields : wire_null()});
  }
  return wire_object(std::move(members));
}

// A limit that is absent, negative or fractional gives none, which Unit::prompt treats as a
// failure and not as "no limit".
std::optional<std::uint64_t> template_limit(const WireValue& templ, std::string_view name) {
  const auto* limit = template_member(templ, name);
  if (limit == nullptr) return std::nullopt;
  return read_unsigned(*limit);
}

}  // namespace

std::optional<std::string> Unit::prompt(std::string_view manifest_hash) const {
  auto templ = prompt_template();
  if (!templ) return std::nullopt;
  return prompt(manifest_hash, *templ);
}

std::optional<std::string> Unit::prompt(std::string_view manifest_hash, const WireValue& templ) const {
  const std::size_t n = scalar_count(text);
  const bool scan = kind == Kind::Scan;
  if (n < 1 || n > (scan ? kScanMaxScalars : kPartMaxScalars)) return std::nullopt;
  // The limits are exclusive: a scan index runs from 0 to 551, a part index from 0 to 177.
  if (index >= (scan ? kScanIndexLimit : kPartIndexLimit)) return std::nullopt;
  if (!is_rfc3339(occurred_at)) return std::nullopt;
  // The first test keeps start_scalar + n from wrapping round. A text of 250 scalars that starts
  // at 4000 must end at exactly 4250.
  if (start_scalar > UINT64_MAX - n || start_scalar + n != end_scalar) return std::nullopt;
  if (!is_digest(manifest_hash) || !is_digest(input_hash)) return std::nullopt;

  const std::string text_digest = digest(text);
  std::string expected;
  if (kind == Kind::Verify) {
    if (!proposal) return std::nullopt;
    auto verified = verified_input_digest(*proposal, text_digest);
    if (!verified) return std::nullopt;
    expected = std::move(*verified);
  } else {
    // Only a VERIFY unit may carry a proposal; for the other kinds the input hash is simply the
    // digest of the text.
    if (proposal) return std::nullopt;
    expected = text_digest;
  }
  if (input_hash != expected) return std::nullopt;

  const auto* common = template_member(templ, "common");
  const auto* instructions = template_member(templ, "instructions");
  const auto* separator = template_member(templ, "separator");
  if (common == nullptr || !common->is_string() || instructions == nullptr || !instructions->is_object() ||
      separator == nullptr || !separator->is_string())
    return std::nullopt;
  const auto* instruction = template_member(*instructions, kind_code(kind));
  if (instruction == nullptr || !instruction->is_string()) return std::nullopt;

  auto input = canonical(unit_input(*this, manifest_hash, templ));
  if (!input) return std::nullopt;
  std::string out;
  // The extra 1 is for the line break after the common text. Nothing is put around the separator,
  // so any break wanted there has to be in the template.
  out.reserve(common->text.size() + instruction->text.size() + separator->text.size() + input->size() + 1);
  out += common->text;
  out.push_back('\n');
  out += instruction->text;
  out += separator->text;
  out += *input;

  // The limits apply to the whole prompt, template texts included, so they can only be tested once
  // it is joined. Both must hold: a two-byte letter counts as two bytes but one UTF-16 unit.
  const auto max_bytes = template_limit(templ, "max_utf8_bytes");
  if (!max_bytes || out.size() > *max_bytes) return std::nullopt;
  const auto max_units = template_limit(templ, "max_utf16_units");
  if (!max_units || utf16_length(out) > *max_units) return std::nullopt;
  return out;
}

std::optional<std::string> Lease::prompt() const {
  auto templ = prompt_template();
  if (!templ) return std::nullopt;
  return prompt(*templ);
}

std::optional<std::string> Lease::prompt(const WireValue& templ) const {
  if (!is_digest(job_id) || !is_digest(next_dispatch_id) || !is_digest(manifest_hash)) return std::nullopt;
  if (lease_token.size() < 32 || lease_token.size() > 128) return std::nullopt;
  if (!is_rfc3339(deadline) || !valid_prompt_version(prompt_version)) return std::nullopt;
  // The qualifier is needed because the member prompt_version hides the function of the same name
  // here.
  const auto version = calls::prompt_version(templ);
  // A lease made for another template version gets no prompt, even if the unit itself is in order.
  if (!version || *version != prompt_version) return std::nullopt;
  return unit.prompt(manifest_hash, templ);
}

}  // namespace velmoria::calls
