// The runtime's loan of one meeting-call unit (`Lease`) and the unit itself, as read from the
// runtime; the exact prompt the member's model receives for it; and the reading of the model's
// answer into the only result record the runtime is sent. Every check here is silent: a lease that
// fails one yields no prompt, an answer that fails one yields no result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "runtime/wire_json.h"

namespace velmoria::calls {

enum class Kind { Scan, Extract, Verify };
std::string_view kind_code(Kind kind);

enum class Effect { History, Event };
std::string_view effect_word(Effect effect);

struct Claim {
  std::string claim_id;
  Effect effect = Effect::History;
  runtime::WireValue content;  // checked to be an object before prompting
};

struct Proposal {
  std::string proposal_hash;
  std::vector<Claim> claims;
};

// Limits fixed in the code; the prompt limits live in the template.
inline constexpr std::size_t kScanMaxScalars = 4000;
inline constexpr std::size_t kPartMaxScalars = 12000;
inline constexpr std::uint64_t kScanIndexLimit = 552;
inline constexpr std::uint64_t kPartIndexLimit = 178;
inline constexpr std::size_t kMaxClaims = 59;
inline constexpr std::size_t kMaxAnswerBytes = 98304;

struct Unit {
  Kind kind = Kind::Scan;
  std::uint64_t index = 0;
  std::uint64_t start_scalar = 0;
  std::uint64_t end_scalar = 0;
  std::string input_hash;
  std::string text;
  std::optional<Proposal> proposal;
  std::string occurred_at;

  // The prompt for this unit under the built-in template, or none.
  std::optional<std::string> prompt(std::string_view manifest_hash) const;
  std::optional<std::string> prompt(std::string_view manifest_hash, const runtime::WireValue& templ) const;

  // The model's answer read as this unit's result record, or none for an invalid output.
  std::optional<Json> parse(std::string_view manifest_hash, std::string_view answer) const;
  std::optional<Json> parse(std::string_view manifest_hash, std::string_view answer,
                            const runtime::WireValue& templ) const;

  // Keys kind, index, start_scalar, end_scalar, input_hash, text, proposal, occurred_at.
  Json to_json() const;
};

struct Lease {
  std::string job_id;
  std::string lease_token;
  std::string next_dispatch_id;
  Unit unit;
  std::string manifest_hash;
  std::string deadline;
  std::string prompt_version;

  std::optional<std::string> prompt() const;
  std::optional<std::string> prompt(const runtime::WireValue& templ) const;
};

// Strict readers: every listed key present (null where nullable), no other key, none repeated.
std::optional<Unit> read_unit(const runtime::WireValue& value);
std::optional<Lease> read_lease(const runtime::WireValue& value);
std::optional<Lease> read_lease(std::string_view text);

// The answer checks, also used on their own.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
bool span_allowed(Span span, std::uint64_t unit_start, std::uint64_t unit_end);
// True when the clause (its `text` and `span`) FAILS the clause rule, as the unit exchange asks.
bool clause(const runtime::WireValue& value, std::uint64_t unit_start, std::uint64_t unit_end);
// Whether an assertion value is allowed: a boolean, a number with a canonical text, a string of at
// most 500 scalars, or an array of at most 25 such strings.
bool scalar(const runtime::WireValue& value);
bool calendar_date(int year, int month, int day);

}  // namespace velmoria::calls
