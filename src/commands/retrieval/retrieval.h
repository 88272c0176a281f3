// The brain's commands: a grounded question with its feedback, the entity graph read whole or
// searched, the index statistics, and the entity curation of the company brain. Each checks its id
// before any keychain read or network call, then runs its network work on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/active_tenant.h"
#include "auth/keyring.h"
#include "commands/scopes/scope_retrieval_stats.h"
#include "ipc/command_table.h"
#include "retrieval/entities.h"
#include "retrieval/graph.h"
#include "retrieval/records.h"

namespace velmoria::commands {

// The text before the colon is the same prefix that bearer_unreadable puts before the keyring's
// own wording, so code matching on that prefix meets both cases. Change it in both places or the
// two messages part ways.
inline constexpr std::string_view kBearerUnreadable =
    "scope_bearer_unreadable: Couldn't read the sign-in saved on this device. Try again, and restart Velmoria if it "
    "keeps happening.";

// A bearer that cannot be read: the sentence above, or the keyring's own when no keyring can be
// reached at all (where trying again changes nothing).
inline IpcError bearer_unreadable(const auth::KeychainError& error) {
  // The kind is tested first, so error.backend is consulted only for a Backend error; every other
  // kind gets the fixed sentence. A Backend error whose keyring can be reached gets the fixed
  // sentence too, since a retry may help there.
  const bool unavailable = error.kind == auth::KeychainError::Kind::Backend && error.backend.keyring_unavailable();
  return IpcError::runtime(unavailable ? "scope_bearer_unreadable: " + auth::shown_keychain_failure(error)
                                       : std::string(kBearerUnreadable));
}

// Arguments are taken by value, so the pending work owns its text and does not lean on the
// caller's strings. Failures come back inside the Expected as an IpcError, and an empty optional
// means the caller gave no value.
Async<Expected<retrieval::RetrievalResponse, IpcError>> retrieve_query(std::string scope_id, std::string query,
                                                                       std::optional<std::uint32_t> max_citations,
                                                                       std::optional<std::string> model_preset);

// Apart from the leading id, the parameters follow the order of feedback_body. Neighbours share
// types (query and verdict, answer and correction), so a swapped pair still compiles; keep both
// lists in step when adding a field.
Async<Expected<retrieval::FeedbackResponse, IpcError>> retrieve_feedback(
    std::string scope_id, std::string query, std::string verdict, std::optional<std::string> answer,
    std::optional<std::string> correction, std::vector<std::string> cited_chunk_ids,
    std::optional<std::string> model_used, std::optional<std::string> layer_filter, std::optional<std::string> reason,
    std::optional<std::string> feedback_id);

// The feedback request's body, keys in the runtime's order.
Json feedback_body(const std::string& tenant_id, const std::string& query, const std::string& verdict,
                   const std::optional<std::string>& answer, const std::optional<std::string>& correction,
                   const std::vector<std::string>& cited_chunk_ids, const std::optional<std::string>& model_used,
                   const std::optional<std::string>& layer_filter, const std::optional<std::string>& reason,
                   const std::optional<std::string>& feedback_id);

// Unlike the question and feedback commands, this one and the entity search also receive the
// shared active-tenant state.
Async<Expected<retrieval::WholeBrainGraphResponse, IpcError>> graph_whole_brain(std::string scope_id,
                                                                                std::optional<std::uint32_t> max_entities,
                                                                                State<auth::ActiveTenant> active);
// The query is required, while the limit may be left empty.
Async<Expected<retrieval::BrainEntitySearchResponse, IpcError>> search_brain_entities(std::string scope_id,
                                                                                      std::string query,
                                                                                      std::optional<std::uint32_t> limit,
                                                                                      State<auth::ActiveTenant> active);

// From here on the commands are keyed by a tenant id, not a scope id, and take no active-tenant
// state.
Async<Expected<AdminRetrievalStats, IpcError>> admin_retrieval_stats(std::string tenant_id);
// from_entity_id and new_surface are both plain strings side by side, so the compiler does not
// catch a swap.
Async<Expected<retrieval::EntitySplitResult, IpcError>> admin_entities_split(std::string tenant_id,
                                                                             std::string from_entity_id,
                                                                             std::string new_surface,
                                                                             std::vector<std::string> mention_ids,
                                                                             std::string entity_type);
// The order of the two ids carries the meaning: the survivor comes first, and swapping them
// compiles but reverses the roles.
Async<Expected<retrieval::EntityMergeResult, IpcError>> admin_entities_merge(std::string tenant_id,
                                                                             std::string survivor_id,
                                                                             std::string merged_id);
// min_confidence is a bare double, so the signature itself enforces no range.
Async<Expected<retrieval::EntityMergeSuggestions, IpcError>> admin_entities_suggest_merges(std::string tenant_id,
                                                                                           std::string entity_type,
                                                                                           double min_confidence);

// Works on the caller's table by reference and returns nothing, so the table must outlive the
// call.
void declare_retrieval_commands(CommandTable& table);

}  // namespace velmoria::commands
