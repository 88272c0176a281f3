/*
 * Decides whether routing data may pass, by comparing strings against fixed lists and measuring
 * text in bytes. The small tests build on each other: bounded text serves the predicate test,
 * which serves rules, drafts and review hints. A runtime reply is first read into a state and then
 * walked from its header fields to its rules and review items, and the first failure ends the
 * walk. The functions share only constants, so they can be called in any order.
 */
#include "commands/person_routing/person_routing_checks.h"

#include <array>

#include "auth/scope_ids.h"
#include "commands/connectors/connectors.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::connectors {

namespace {

constexpr std::array<std::string_view, 3> kRoutingSources = {"gmail", "drive", "calendar"};
constexpr std::array<std::string_view, 5> kPredicateKinds = {"domain", "folder", "thread_participant", "label",
                                                             "attendee"};
constexpr std::string_view kStateMismatch = "person routing state did not match the requested account";

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& list) {
  for (auto item : list)
    if (item == value) return true;
  return false;
}

// Takes the source and account that were asked for, because each queued item repeats both and has
// to agree with them.
bool valid_review_item(const PersonRoutingReviewItem& item, std::string_view source, std::string_view account_id) {
  if (!is_connector_account_id(item.id) || item.source != source || item.account_id != account_id) return false;
  if (!valid_bounded_person_routing_text(item.source_id, 2048) || !valid_bounded_person_routing_text(item.title, 2048))
    return false;
  if (item.author && !valid_bounded_person_routing_text(*item.author, 1024)) return false;
  if (item.labels.size() > 256) return false;
  for (const auto& label : item.labels)
    if (!valid_bounded_person_routing_text(label, 512)) return false;
  // Map keys are unique and only five kinds exist, so a sixth key must be unknown; the count
  // refuses it before any value is walked.
  if (item.hints.size() > 5) return false;
  for (const auto& [kind, values] : item.hints) {
    // The kind is checked also when it holds no value.
    if (!one_of(kind, kPredicateKinds) || values.size() > 256) return false;
    // Each hint is tested as the predicate it could become, so its value is held to 512 bytes like
    // that of a rule.
    for (const auto& value : values)
      if (!valid_person_routing_predicate({kind, value})) return false;
  }
  return item.reason == "unmatched" && valid_bounded_person_routing_text(item.first_seen_at, 128) &&
         valid_bounded_person_routing_text(item.last_seen_at, 128);
}

}  // namespace

// The comparison is exact, so "Gmail" is refused while "gmail" comes back unchanged.
Expected<std::string, IpcError> person_routing_source(std::string source) {
  if (!one_of(source, kRoutingSources))
    return std::unexpected(IpcError::tenant("person routing supports Google read sources"));
  return source;
}

bool valid_bounded_person_routing_text(std::string_view text, std::size_t limit) {
  // Trimming only decides blankness; the size counts the untrimmed bytes. With a limit of 128, 127
  // letters and two spaces make 129 bytes and fail.
  if (text.size() > limit || text::trim_unicode_whitespace(text).empty()) return false;
  for (std::size_t at = 0; at < text.size();) {
    const auto unit = text::decode_utf8_at(text, at);
    if (!unit.valid) return false;
    // Tests the decoded character, not its bytes: U+00C0 is encoded as C3 80 and passes, although
    // the byte 80 alone lies in the refused range. Tabs and line breaks are refused too.
    if (unit.code_point < 0x20 || (unit.code_point >= 0x7f && unit.code_point <= 0x9f)) return false;
    at += unit.length;
  }
  return true;
}

bool valid_person_routing_predicate(const PersonRoutingPredicate& predicate) {
  return one_of(predicate.kind, kPredicateKinds) && valid_bounded_person_routing_text(predicate.value, 512);
}

bool valid_person_routing_target(std::string_view tenant_id) {
  return auth::valid_scope_id(tenant_id) && tenant_id != "master";
}

bool valid_person_routing_rule(const PersonRoutingRule& rule) {
  return is_connector_account_id(rule.id) && valid_person_routing_predicate(rule.predicate) &&
         valid_person_routing_target(rule.target_tenant_id) && valid_bounded_person_routing_text(rule.created_at, 128) &&
         valid_bounded_person_routing_text(rule.created_by, 256);
}

bool valid_person_routing_draft(const PersonRoutingRuleDraft& draft) {
  return valid_person_routing_predicate(draft.predicate) && valid_person_routing_target(draft.target_tenant_id) &&
         (!draft.id || is_connector_account_id(*draft.id));
}

Expected<PersonRoutingState, IpcError> validated_person_routing_state(PersonRoutingState state, std::string_view source,
                                                                      std::string_view account_id) {
  const auto mismatch = [] { return std::unexpected(IpcError::tenant(std::string(kStateMismatch))); };
  // The highest revision accepted is 2147483647; 2147483648 is refused although the field could
  // hold it.
  if (state.version != 1 || state.revision > kMaxRoutingRevision) return mismatch();
  if (state.source != source || state.account_id != account_id) return mismatch();
  if (!valid_bounded_person_routing_text(state.person_id, 256) ||
      !valid_bounded_person_routing_text(state.account_label, 128))
    return mismatch();
  // Both counts are tested before the loops, so an oversized list is refused without walking its
  // entries.
  if (state.rules.size() > kMaxRoutingRules || state.review_queue.size() > kMaxReviewItems) return mismatch();
  for (const auto& rule : state.rules)
    if (!valid_person_routing_rule(rule)) return mismatch();
  for (const auto& item : state.review_queue)
    if (!valid_review_item(item, source, account_id)) return mismatch();
  return state;
}

Expected<PersonRoutingState, IpcError> read_person_routing_state(const runtime::HttpResponse& reply,
                                                                 std::string_view source, std::string_view account_id) {
  // Reading settles only keys and types; the bounds and the match with the account come from the
  // validation below, with its own message.
  auto state = read_connector_reply(reply, "PersonRoutingState", PersonRoutingState::wire());
  if (!state)
    return std::unexpected(IpcError::tenant("malformed person routing state: Failed to read JSON: " + state.error()));
  return validated_person_routing_state(std::move(*state), source, account_id);
}

}  // namespace velmoria::commands::connectors
