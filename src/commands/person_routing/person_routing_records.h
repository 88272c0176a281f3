// The records of person routing: which workspace the items of a member's Gmail, Drive or Calendar
// account go to (rules, a review queue of unmatched items), the workspaces a rule may name, the
// receipts of routing and the result of a routed sync. Read strictly from the runtime (unknown keys
// skipped; a repeated, missing or mistyped key refused) and written with every key, null for none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "commands/connectors/connector_records.h"
#include "core/record.h"

namespace velmoria::commands::connectors {

// Kind and value belong together: they are validated as a pair, and a resolved rule must return
// both exactly as they were sent.
struct PersonRoutingPredicate {
  // Compared exactly with the five kinds, so "Domain" does not pass for "domain".
  std::string kind;
  // Passes with at most 512 bytes of valid UTF-8, not blank and without control characters; its
  // form is not tested against the kind, so a domain need not look like one.
  std::string value;
  VELMORIA_RECORD(PersonRoutingPredicate, " A test on an item: a kind (domain, folder, thread_participant, label,\n"
                                          " attendee) and its value.")
  static constexpr auto fields() {
    using C = PersonRoutingPredicate;
    // The same keys appear in wire(), which fills the members on a read. A member added here alone
    // would keep its default value after reading.
    return std::tuple{field("kind", &C::kind), field("value", &C::value)};
  }
  static const WireFields<PersonRoutingPredicate>& wire();
};

// Comes from the runtime, which supplies the id and the two creation fields; what a member submits
// is the draft below.
struct PersonRoutingRule {
  // Must pass the same identifier test as a connected account's id.
  std::string id;
  PersonRoutingPredicate predicate;
  // Has to be a scope id other than "master", in stored rules and drafts alike.
  std::string target_tenant_id;
  // Kept as text of at most 128 bytes and never parsed as a time by the checks.
  std::string created_at;
  std::string created_by;
  VELMORIA_RECORD(PersonRoutingRule, " One stored rule: items matching the predicate go to the target workspace.")
  static constexpr auto fields() {
    using C = PersonRoutingRule;
    return std::tuple{field("id", &C::id), field("predicate", &C::predicate),
                      field("target_tenant_id", &C::target_tenant_id), field("created_at", &C::created_at),
                      field("created_by", &C::created_by)};
  }
  static const WireFields<PersonRoutingRule>& wire();
};

// Has no wire() table, since it travels only from the member towards the runtime. It also has no
// creation fields, so a draft cannot state who made a rule or when.
struct PersonRoutingRuleDraft {
  // Validation skips an absent id; one that is present must pass the identifier test.
  std::optional<std::string> id;
  PersonRoutingPredicate predicate;
  std::string target_tenant_id;
  VELMORIA_RECORD(PersonRoutingRuleDraft, " A rule as the member submits it; `id` only for a rule already stored.")
  static constexpr auto fields() {
    using C = PersonRoutingRuleDraft;
    return std::tuple{optional_field("id", &C::id, " The id of an existing rule to keep; absent or null for a new rule."), field("predicate", &C::predicate, " The kind of match and its value."),
                      field("target_tenant_id", &C::target_tenant_id, " The workspace that matching items go to.")};
  }
};

// Repeats the source and account of the state that holds it. Validation compares both, so one item
// of another account makes the whole state fail.
struct PersonRoutingReviewItem {
  // Becomes a path segment when the item is resolved, which is why it is held to the identifier
  // test and not just to a length.
  std::string id;
  std::string source;
  std::string account_id;
  // Bounded text of up to 2048 bytes, like the title; unlike the item's own id, it need not be an
  // identifier.
  std::string source_id;
  std::string title;
  // None is accepted; an author that is present must be non-blank and at most 1024 bytes.
  std::optional<std::string> author;
  // At most 256 labels of up to 512 bytes each; an empty list passes.
  std::vector<std::string> labels;
  // Maps a predicate kind to suggested values, at most 256 for each kind. Every pair passes the
  // predicate test, so a hint can be submitted as a rule's predicate without change.
  std::map<std::string, std::vector<std::string>> hints;
  // "unmatched" is the only value validation accepts.
  std::string reason;
  std::string first_seen_at;
  std::string last_seen_at;
  VELMORIA_RECORD(PersonRoutingReviewItem, " An item of the account that no rule routed, with hints for a rule.")
  static constexpr auto fields() {
    using C = PersonRoutingReviewItem;
    return std::tuple{field("id", &C::id),
                      field("source", &C::source),
                      field("account_id", &C::account_id),
                      field("source_id", &C::source_id),
                      field("title", &C::title),
                      field("author", &C::author),
                      field("labels", &C::labels),
                      field("hints", &C::hints),
                      field("reason", &C::reason),
                      field("first_seen_at", &C::first_seen_at),
                      field("last_seen_at", &C::last_seen_at)};
  }
  static const WireFields<PersonRoutingReviewItem>& wire();
};

// Echoes the source and account it was asked for, which lets an answer about another account be
// recognised and refused.
struct PersonRoutingState {
  // The default 0 fails validation, which accepts only 1, so a state that was never filled cannot
  // pass for a real one.
  std::int64_t version = 0;
  // Names the state that a replacement of the rules is based on. Zero is within bounds, and the
  // upper bound is 2147483647.
  std::uint64_t revision = 0;
  std::string person_id;
  std::string source;
  std::string account_id;
  std::string account_label;
  // At most 256 rules, and a single invalid one refuses the state, not just itself.
  std::vector<PersonRoutingRule> rules;
  // At most 2000 items, so item 2001 makes the whole state fail and the queue is never cut short.
  std::vector<PersonRoutingReviewItem> review_queue;
  VELMORIA_RECORD(PersonRoutingState, " The whole person routing of one connected account: rules and review queue.")
  static constexpr auto fields() {
    using C = PersonRoutingState;
    return std::tuple{field("version", &C::version),           field("revision", &C::revision),
                      field("person_id", &C::person_id),       field("source", &C::source),
                      field("account_id", &C::account_id),     field("account_label", &C::account_label),
                      field("rules", &C::rules),               field("review_queue", &C::review_queue)};
  }
  static const WireFields<PersonRoutingState>& wire();
};

struct PersonRoutingTarget {
  // Unique within one answer and never "master".
  std::string tenant_id;
  // Meant for display, hence non-blank, free of control characters and at most 256 bytes.
  std::string name;
  // Either "workspace" or "personal"; unrelated to a predicate's kind despite the shared name.
  std::string kind;
  VELMORIA_RECORD(PersonRoutingTarget, " A workspace a rule may route to (kind workspace or personal).")
  static constexpr auto fields() {
    using C = PersonRoutingTarget;
    return std::tuple{field("tenant_id", &C::tenant_id), field("name", &C::name), field("kind", &C::kind)};
  }
  static const WireFields<PersonRoutingTarget>& wire();
};

struct PersonRoutingTargets {
  // May be empty, but more than 10000 entries refuse the answer.
  std::vector<PersonRoutingTarget> targets;
  VELMORIA_RECORD(PersonRoutingTargets, " Every workspace a rule may route to, in the runtime's order.")
  static constexpr auto fields() { return std::tuple{field("targets", &PersonRoutingTargets::targets, " The workspaces a person's items may be routed to, each with tenant id, display name and kind.")}; }
  static const WireFields<PersonRoutingTargets>& wire();
};

// Copies the predicate next to the rule's id, so a receipt can be read without looking up the
// rule.
struct PersonRoutingReceipt {
  std::string source;
  std::string account_id;
  std::string account_label;
  std::string rule_id;
  std::string predicate_kind;
  std::string predicate_value;
  // The default 0 is itself refused by receipts_match: a receipt stands for at least one routed
  // item.
  std::int64_t item_count = 0;
  std::string last_routed_at;
  VELMORIA_RECORD(PersonRoutingReceipt, " How many items one rule of one account routed, and when it last did.")
  static constexpr auto fields() {
    using C = PersonRoutingReceipt;
    return std::tuple{field("source", &C::source, " Source of the routed account; passes `person_routing_source`."),
                      field("account_id", &C::account_id, " The connected account; a record identifier."),
                      field("account_label", &C::account_label, " The account's label; non-blank after trimming white space at both ends and at most 128 bytes (no\n"
                        " test for control characters)."),
                      field("rule_id", &C::rule_id, " The routing rule; a record identifier."),
                      field("predicate_kind", &C::predicate_kind, " The rule's predicate kind."),
                      field("predicate_value", &C::predicate_value, " The rule's predicate value; kind and value together pass `valid_person_routing_predicate`."),
                      field("item_count", &C::item_count, " Number of items the rule routed; at least 1."),
                      field("last_routed_at", &C::last_routed_at, " When the rule last routed an item, as the runtime writes it; neither parsed nor tested.")};
  }
  static const WireFields<PersonRoutingReceipt>& wire();
};

struct PersonRoutingReceipts {
  std::string tenant_id;
  // An empty list is a good answer, provided the workspace matches.
  std::vector<PersonRoutingReceipt> receipts;
  VELMORIA_RECORD(PersonRoutingReceipts, " The routing receipts of one workspace.")
  static constexpr auto fields() {
    using C = PersonRoutingReceipts;
    return std::tuple{field("tenant_id", &C::tenant_id, " The workspace the receipts belong to."), field("receipts", &C::receipts, " One per source account and rule, with the rule's predicate, the number of items routed and the\n"
                                                                                                     " time of the last routing.")};
  }
  static const WireFields<PersonRoutingReceipts>& wire();
};

// Covers the accounts of one source together: it carries a number of accounts, but no account id.
struct PersonRoutedSyncResult {
  std::string tenant_id;
  std::string source;
  std::string status;
  std::int64_t account_count = 0;
  std::int64_t items_fetched = 0;
  std::int64_t chunks_upserted = 0;
  std::int64_t review_count = 0;
  VELMORIA_RECORD(PersonRoutedSyncResult, " The outcome of one person-routed sync (completed or failed) and its counts.")
  static constexpr auto fields() {
    using C = PersonRoutedSyncResult;
    return std::tuple{field("tenant_id", &C::tenant_id),         field("source", &C::source),
                      field("status", &C::status),               field("account_count", &C::account_count, " The source accounts that took part."),
                      field("items_fetched", &C::items_fetched), field("chunks_upserted", &C::chunks_upserted),
                      field("review_count", &C::review_count, " The items that no rule routed and that now wait in the review queue.")};
  }
  static const WireFields<PersonRoutedSyncResult>& wire();
};

}  // namespace velmoria::commands::connectors
