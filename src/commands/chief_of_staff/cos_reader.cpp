/*
 * Turns the runtime's replies into records and builds the text and key of a decision. Each parse
 * function picks its path by status: a success goes through read_body, which parses the JSON and
 * then applies a field table, and other statuses become runtime errors with a fixed or extracted
 * message. The decision helpers are pure functions, and decision_key is meant to be fed what
 * decision_text returned.
 */
#include "commands/chief_of_staff/cos_reader.h"

#include <fmt/format.h>

#include "commands/desk_wire.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::chief_of_staff {

using namespace desk_wire;

namespace {

const auto& s = runtime::read_wire_string;

// The field tables are function statics, built on the first call and shared by later ones. The two
// nested tables stand ahead of f because its initializer uses them.
WireResult<ChiefOfStaffBundle> read_bundle(const WireValue& v) {
  using D = ProposedDecision;
  static const std::vector<WireField<D>> decision{required("title", &D::title, s),
                                                  defaulted("rationale", &D::rationale, s)};
  using C = CosCitation;
  static const std::vector<WireField<C>> citation{required("source_quote", &C::source_quote, s),
                                                  required("text", &C::text, s)};
  using B = ChiefOfStaffBundle;
  // The keys must stay equal to those in the record's own fields(). Of these, citations alone is
  // declared with a default, there as well as here.
  static const std::vector<WireField<B>> f{
      required("tenant_id", &B::tenant_id, s),
      required("window_start", &B::window_start, s),
      required("window_end", &B::window_end, s),
      required("meeting_count", &B::meeting_count, runtime::read_wire_u64),
      required("week_summary", &B::week_summary, s),
      required("todos", &B::todos, runtime::read_wire_strings),
      required("decisions", &B::decisions, objects(decision, "ProposedDecision")),
      required("broadcast_draft", &B::broadcast_draft, s),
      required("broadcast_channels", &B::broadcast_channels, runtime::read_wire_strings),
      required("degraded", &B::degraded, runtime::read_wire_bool),
      defaulted("citations", &B::citations, objects(citation, "CosCitation"))};
  return object_record(v, "ChiefOfStaffBundle", f);
}

// sha8 is spelled out as an optional member with an optional-string reader, so a decision write
// without a content address still gives a record.
WireResult<ConfirmDecisionResult> read_confirm(const WireValue& v) {
  using R = ConfirmDecisionResult;
  static const std::vector<WireField<R>> f{
      {"sha8", WireField<R>::Presence::Optional, runtime::wire_member(&R::sha8, runtime::read_wire_optional_string)},
      defaulted("created", &R::created, runtime::read_wire_bool)};
  return object_record(v, "ConfirmDecisionResult", f);
}

// Bad JSON and JSON of the wrong shape both end in an error that starts with the caller's
// malformed text, followed by the parser's or the reader's own message.
template <class T, class Reader>
Expected<T, IpcError> read_body(std::string_view body, std::string_view malformed, Reader reader) {
  auto value = runtime::parse_wire_json(body);
  if (!value) return std::unexpected(IpcError::runtime(fmt::format("{}{}", malformed, value.error().message)));
  auto record = reader(*value);
  if (!record) return std::unexpected(IpcError::runtime(fmt::format("{}{}", malformed, record.error().message)));
  return std::move(*record);
}

}  // namespace

// The body is read for 200 and, for its detail, for 503. Other statuses are judged by number
// alone, so a 204 ends as "runtime returned status 204".
Expected<ChiefOfStaffBundle, IpcError> parse_run_bundle(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 200: return read_body<ChiefOfStaffBundle>(body, "malformed chief-of-staff bundle: ", read_bundle);
    case 401:
    case 403: return std::unexpected(IpcError::runtime("admin access required for chief of staff"));
    case 404: return std::unexpected(IpcError::runtime("tenant not found"));
    case 503: return std::unexpected(IpcError::runtime("chief of staff unavailable: " + edge_scan::extract_detail(body)));
    default: return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  }
}

Expected<ConfirmDecisionResult, IpcError> parse_confirm(std::uint16_t status, std::string_view body) {
  switch (status) {
    // Both statuses are read alike; whether the decision is new comes from created in the body,
    // not from 200 against 201.
    case 200:
    case 201: return read_body<ConfirmDecisionResult>(body, "malformed decision-write response: ", read_confirm);
    case 401:
    case 403: return std::unexpected(IpcError::runtime("not authorized to write a decision for this tenant"));
    case 422: return std::unexpected(IpcError::runtime("decision rejected: " + edge_scan::extract_detail(body)));
    default: return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  }
}

// With the title " Ship Friday " and the rationale "Team agreed" the result is "Ship Friday", a
// blank line and "Grounding: Team agreed". With a rationale of spaces it is just "Ship Friday".
// Trimming first means that stray outer spaces do not change the key.
std::optional<std::string> decision_text(std::string_view title, std::string_view rationale) {
  const std::string_view heading = text::trim_unicode_whitespace(title);
  if (heading.empty()) return std::nullopt;
  const std::string_view grounding = text::trim_unicode_whitespace(rationale);
  if (grounding.empty()) return std::string(heading);
  return fmt::format("{}\n\nGrounding: {}", heading, grounding);
}

std::string decision_key(std::string_view text) {
  std::uint32_t hash = 0x811c9dc5u;
  auto mix = [&hash](std::string_view bytes) {
    // The byte is unsigned so that values above 127 are not sign-extended before the xor. The
    // product wraps at 32 bits, which the hash relies on.
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x01000193u;
  };
  // The hash state carries over between the two calls, so this equals hashing the joined string
  // without building it.
  mix("decision:");
  mix(text);
  // Zero padding keeps the width fixed: a hash of 0xabc becomes "00000abc".
  return fmt::format("{:08x}", hash);
}

}  // namespace velmoria::commands::chief_of_staff
