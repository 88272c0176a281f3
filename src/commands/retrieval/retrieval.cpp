/*
 * Runs the commands that question a scope's brain, file feedback on answers, read its entity graph
 * and serve the admin index and entity tools. Each command first checks or resolves the id it was
 * given and answers a finished error if that fails; otherwise it hands the work to run_blocking.
 * Three of them use the blocking helpers here, which fetch a bearer, make the HTTP call and turn
 * the outcome into a record or an IpcError, while the others call bodies from the retrieval
 * module. declare_retrieval_commands enters them in the command table.
 */
#include "commands/retrieval/retrieval.h"

#include "commands/retrieval/retrieval_on_max.h"
#include "commands/retrieval/retrieval_writing.h"

#include <fmt/format.h>

#include "auth/personal_plane.h"
#include "auth/scope_http.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "retrieval/fetch.h"
#include "retrieval/runtime_access.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands {

namespace {

// Wraps a message in an Async that is already finished, so a rejected argument has the same return
// type as work sent to run_blocking. T cannot be deduced from the message and has to be named at
// the call.
template <class T>
Async<Expected<T, IpcError>> refused(std::string message) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(IpcError::runtime(std::move(message))));
}

// Must run off the calling thread, since it reads stored credentials and waits for the network;
// retrieve_query sends it through run_blocking.
Expected<retrieval::RetrievalResponse, IpcError> retrieve_query_blocking(const std::string& scope_id,
                                                                        const std::string& query,
                                                                        std::uint32_t max_citations,
                                                                        const std::string& model_preset) {
  auto credential = auth::cached_personal_credential_for(scope_id);
  const bool may_be_locked = auth::personal_layer_may_be_locked(scope_id);
  auto base = TRY(retrieval::runtime_base());
  auto bearer = auth::get_token(auth::keyring(), scope_id);
  // Two different failures follow. An error means the stored token could not be read, while an
  // empty optional means the read worked but there is no token for this scope, which is reported
  // as a scope access error.
  if (!bearer) return std::unexpected(bearer_unreadable(bearer.error()));
  if (!*bearer) return std::unexpected(IpcError::scope_access());
  retrieval::RetrievalQuery q{.base_url = std::move(base),
                              .bearer = std::move(**bearer),
                              .tenant_id = scope_id,
                              .query = query,
                              .max_citations = max_citations,
                              .model_preset = model_preset,
                              .personal_credential = credential};
  // Has to be worked out before the wipes below, which destroy the value it looks at. An empty
  // credential counts as not sent.
  const bool sent = credential && !credential->empty();
  auto reply = retrieval::fetch_retrieval(q);
  // The wipes come before the reply is examined, so a failed fetch clears the secrets as well. The
  // credential was copied into q while the local stayed, so both are wiped.
  runtime::wipe(q.bearer);
  if (q.personal_credential) runtime::wipe(*q.personal_credential);
  if (credential) runtime::wipe(*credential);
  if (!reply) return reply;
  // Just the reason is replaced, and the rest of the reply stays as it came. The decision rests on
  // whether a credential was sent, whether the layer may be locked, and the listed reasons.
  if (retrieval::should_flag_personal_layer_locked(*reply, sent, may_be_locked,
                                                   {"no_good_match", "no_sources", "inference_key_required"}))
    reply->reason = "personal_layer_locked";
  return reply;
}

// Takes the body ready made from feedback_body and adds only the bearer, the address and the
// limits.
Expected<retrieval::FeedbackResponse, IpcError> retrieve_feedback_blocking(const std::string& tenant_id, const Json& body) {
  auto bearer = TRY(retrieval::stored_bearer(tenant_id));
  auto base = retrieval::runtime_base();
  if (!base) {
    // TRY cannot be used for the base address here: it would return at once and leave the bearer,
    // fetched just before, in memory.
    runtime::wipe(bearer);
    return std::unexpected(base.error());
  }
  auto request = runtime::bearer_request("POST", *base + "/retrieve/v1/feedback", bearer, std::nullopt, 30);
  // The request is built by now and the bearer is not needed again. Wiping before the error check
  // covers both outcomes.
  runtime::wipe(bearer);
  if (!request) return std::unexpected(runtime::to_ipc_error(request.error()));
  request->json_body(body);
  request->body_limit = retrieval::kRetrievalReplyLimit;
  auto reply = request->send();
  if (!reply) {
    // The error side of send covers calls that never got a reply as well as replies the runtime
    // refused. The transport case must leave first, because the code below dereferences reply(),
    // which only the other case has.
    if (reply.error().is_transport())
      return std::unexpected(IpcError::runtime("runtime call failed: " + reply.error().transport_text()));
    const auto& refused_reply = *reply.error().reply();
    // A refused reply that was cut off or has no readable text still reports its status. With
    // status 502 the message is then "runtime returned 502: " and nothing after it.
    const bool readable = !refused_reply.body_cut && !runtime::body_text(refused_reply).empty();
    return std::unexpected(IpcError::runtime(
        fmt::format("runtime returned {}: {}", refused_reply.status, readable ? refused_reply.body : std::string())));
  }
  // A cut body is reported as too long before parsing, since half a JSON document would otherwise
  // show up as a misleading parse error.
  if (reply->body_cut)
    return std::unexpected(IpcError::runtime(fmt::format("runtime response read failed: the reply is longer than {} bytes",
                                                         retrieval::kRetrievalReplyLimit)));
  auto record = retrieval::read_feedback_response(reply->body);
  if (!record) return std::unexpected(IpcError::runtime("runtime response parse failed: " + record.error()));
  return std::move(*record);
}

// Unlike the feedback call, a refused status is not turned into an error here. The status and the
// body both go to parse_admin_stats, which decides what they mean.
Expected<AdminRetrievalStats, IpcError> admin_retrieval_stats_blocking(const std::string& tenant_id) {
  auto bearer = TRY(retrieval::stored_bearer(tenant_id));
  auto base = retrieval::runtime_base();
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(base.error());
  }
  runtime::HttpRequest request;
  // The id is joined to the path as it stands. admin_retrieval_stats has checked its characters
  // before this runs, and a new caller would have to do the same.
  request.url = *base + "/admin/retrieval/stats/" + tenant_id;
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + bearer);
  runtime::wipe(bearer);
  request.timeout = std::chrono::seconds(30);
  request.connect_timeout = std::chrono::seconds(30);
  request.body_limit = retrieval::kRetrievalReplyLimit;
  auto reply = request.send();
  if (!reply && reply.error().is_transport())
    return std::unexpected(IpcError::runtime("runtime unreachable: " + reply.error().transport_text()));
  // Takes the response from whichever side holds it. Transport errors have returned above, so the
  // error side is known to carry a reply here. The reference points into reply, which lives until
  // the function returns.
  const runtime::HttpResponse& got = reply ? *reply : *reply.error().reply();
  // A cut or non-UTF-8 body is passed on as an empty view, so the parser still sees the status but
  // no broken text.
  const bool readable = !got.body_cut && text::is_valid_utf8(got.body);
  return parse_admin_stats(got.status, readable ? std::string_view(got.body) : std::string_view());
}

}  // namespace

Async<Expected<retrieval::RetrievalResponse, IpcError>> retrieve_query(std::string scope_id, std::string query,
                                                                       std::optional<std::uint32_t> max_citations,
                                                                       std::optional<std::string> model_preset) {
  // The keychain refuses such an id anyway; refusing it here keeps it off the credential read too.
  if (!auth::valid_scope_id(scope_id)) return refused<retrieval::RetrievalResponse>(std::string(kBearerUnreadable));
  // The strings are moved into the closure because the work may run after this function has
  // returned. Without explicit values, the query asks for 5 citations with the "default" preset.
  return run_blocking("retrieve network", [scope_id = std::move(scope_id), query = std::move(query),
                                           max = max_citations.value_or(5),
                                           preset = model_preset.value_or("default")] {
    return retrieve_query_blocking(scope_id, query, max, preset);
  });
}

// Builds the JSON that retrieve_feedback sends. Missing optional values are written as null, so
// their keys are present in the body; layer_filter is the exception.
Json feedback_body(const std::string& tenant_id, const std::string& query, const std::string& verdict,
                   const std::optional<std::string>& answer, const std::optional<std::string>& correction,
                   const std::vector<std::string>& cited_chunk_ids, const std::optional<std::string>& model_used,
                   const std::optional<std::string>& layer_filter, const std::optional<std::string>& reason,
                   const std::optional<std::string>& feedback_id) {
  auto or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json body = Json::object();
  body["tenant_id"] = tenant_id;
  body["query"] = query;
  body["verdict"] = verdict;
  body["answer"] = or_null(answer);
  body["correction"] = or_null(correction);
  body["cited_chunk_ids"] = cited_chunk_ids;
  body["model_used"] = or_null(model_used);
  // The key is left out when there is no filter, not sent as null. An empty cited_chunk_ids, by
  // contrast, is still sent as an empty array.
  if (layer_filter) body["layer_filter"] = *layer_filter;
  body["reason"] = or_null(reason);
  body["feedback_id"] = or_null(feedback_id);
  return body;
}

Async<Expected<retrieval::FeedbackResponse, IpcError>> retrieve_feedback(
    std::string scope_id, std::string query, std::string verdict, std::optional<std::string> answer,
    std::optional<std::string> correction, std::vector<std::string> cited_chunk_ids,
    std::optional<std::string> model_used, std::optional<std::string> layer_filter, std::optional<std::string> reason,
    std::optional<std::string> feedback_id) {
  // Trimming comes before the check, and the trimmed id is used for both the body and the bearer
  // lookup, so the two cannot differ. retrieve_query, in contrast, checks the id exactly as it was
  // given.
  std::string tenant_id(text::trim_unicode_whitespace(scope_id));
  if (!auth::valid_scope_id(tenant_id)) return refused<retrieval::FeedbackResponse>("invalid tenant id");
  // The body must be built before the closure below moves tenant_id away.
  Json body = feedback_body(tenant_id, query, verdict, answer, correction, cited_chunk_ids, model_used, layer_filter,
                            reason, feedback_id);
  return run_blocking("retrieve network", [tenant_id = std::move(tenant_id), body = std::move(body)] {
    return retrieve_feedback_blocking(tenant_id, body);
  });
}

Async<Expected<retrieval::WholeBrainGraphResponse, IpcError>> graph_whole_brain(std::string scope_id,
                                                                                std::optional<std::uint32_t> max_entities,
                                                                                State<auth::ActiveTenant>) {
  // The scope is resolved before any work is queued, and its error is handed on unchanged in a
  // finished Async. From here on the resolved scope is used, not the id that came in. The State
  // parameter has no name because the body does not read it.
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<Expected<retrieval::WholeBrainGraphResponse, IpcError>>::ready(std::unexpected(scope.error()));
  return run_blocking("graph whole brain", [scope = std::move(*scope),
                                            max = max_entities.value_or(retrieval::kDefaultMaxEntities)] {
    return retrieval::graph_whole_brain_body(scope, max);
  });
}

Async<Expected<retrieval::BrainEntitySearchResponse, IpcError>> search_brain_entities(std::string scope_id,
                                                                                      std::string query,
                                                                                      std::optional<std::uint32_t> limit,
                                                                                      State<auth::ActiveTenant>) {
  // Follows the same steps as graph_whole_brain: resolve first, then search in the background with
  // the resolved scope. A missing limit becomes kDefaultSearchLimit.
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<Expected<retrieval::BrainEntitySearchResponse, IpcError>>::ready(std::unexpected(scope.error()));
  return run_blocking("brain entity search", [scope = std::move(*scope), query = std::move(query),
                                              limit = limit.value_or(retrieval::kDefaultSearchLimit)] {
    return retrieval::brain_entity_search_body(scope, query, limit);
  });
}

Async<Expected<AdminRetrievalStats, IpcError>> admin_retrieval_stats(std::string tenant_id) {
  // This checks the characters of the id, where retrieve_query and retrieve_feedback use
  // valid_scope_id. The admin commands here share this test, and none of them trims the id first.
  if (!auth::scope_id_characters_only(tenant_id)) return refused<AdminRetrievalStats>("invalid tenant id");
  return run_blocking("admin retrieval stats",
                      [tenant_id = std::move(tenant_id)] { return admin_retrieval_stats_blocking(tenant_id); });
}

Async<Expected<retrieval::EntitySplitResult, IpcError>> admin_entities_split(std::string tenant_id,
                                                                             std::string from_entity_id,
                                                                             std::string new_surface,
                                                                             std::vector<std::string> mention_ids,
                                                                             std::string entity_type) {
  if (!auth::scope_id_characters_only(tenant_id)) return refused<retrieval::EntitySplitResult>("invalid tenant id");
  // The closure copies its arguments, the mention list included, so the work does not depend on
  // this function's parameters still being alive.
  return run_blocking("admin entities split", [=] {
    return retrieval::entities_split_body(tenant_id, from_entity_id, new_surface, mention_ids, entity_type);
  });
}

Async<Expected<retrieval::EntityMergeResult, IpcError>> admin_entities_merge(std::string tenant_id,
                                                                             std::string survivor_id,
                                                                             std::string merged_id) {
  if (!auth::scope_id_characters_only(tenant_id)) return refused<retrieval::EntityMergeResult>("invalid tenant id");
  // The survivor goes before the entity folded into it. Both are plain strings, so swapping them
  // would still compile and would reverse the merge.
  return run_blocking("admin entities merge",
                      [=] { return retrieval::entities_merge_body(tenant_id, survivor_id, merged_id); });
}

Async<Expected<retrieval::EntityMergeSuggestions, IpcError>> admin_entities_suggest_merges(std::string tenant_id,
                                                                                           std::string entity_type,
                                                                                           double min_confidence) {
  if (!auth::scope_id_characters_only(tenant_id)) return refused<retrieval::EntityMergeSuggestions>("invalid tenant id");
  return run_blocking("admin entities suggest merges", [=] {
    // The confidence threshold is passed on as given; no range is applied at this level.
    return retrieval::entities_suggest_merges_body(tenant_id, entity_type, min_confidence);
  });
}

// Enters the commands of the two sibling modules first, then those defined here. In each entry the
// names stand in the order of the function's parameters, so a reordered signature needs a
// reordered list.
void declare_retrieval_commands(CommandTable& table) {
  declare_retrieval_on_max_commands(table);
  writing::declare_writing_commands(table);
  table.add("admin_entities_split", &admin_entities_split,
            {"tenant_id", "from_entity_id", "new_surface", "mention_ids", "entity_type"})
      .owner(11)
      .doc(" Carves the given mentions off an over-merged entity of the company brain into a new entity.");
  table.add("admin_entities_merge", &admin_entities_merge, {"tenant_id", "survivor_id", "merged_id"})
      .owner(11)
      .doc(" Folds `merged_id` into `survivor_id`; repeating the same merge answers `already_merged`.");
  table.add("admin_entities_suggest_merges", &admin_entities_suggest_merges, {"tenant_id", "entity_type", "min_confidence"})
      .owner(11)
      .doc(" Scored alias-merge candidates of one entity type, in the runtime's order.");
  table.add("admin_retrieval_stats", &admin_retrieval_stats, {"tenant_id"})
      .owner(11)
      .doc(" The company-layer index size of a workspace; no counts for an isolated personal scope.");
  table.add("search_brain_entities", &search_brain_entities, {"scope_id", "query", "limit"})
      .owner(11)
      .doc(" The entities of the scope's brain matching `query` (at most `limit`, 20 by default).");
  // Only the arguments a caller supplies are named. The function's State parameter does not appear
  // in the list, and the same goes for search_brain_entities.
  table.add("graph_whole_brain", &graph_whole_brain, {"scope_id", "max_entities"})
      .owner(11)
      .doc(" The scope's whole entity graph with its ingest coverage (at most `max_entities`, 1500 by default).");
  // Several neighbouring parameters share one type, answer and correction among them, so the
  // compiler would not notice two swapped names. Check this list against the signature whenever
  // either changes.
  table.add("retrieve_feedback", &retrieve_feedback,
            {"scope_id", "query", "verdict", "answer", "correction", "cited_chunk_ids", "model_used", "layer_filter",
             "reason", "feedback_id"})
      .owner(11)
      .doc(" Files the member's verdict on an answer; the same `feedback_id` is filed once.");
  table.add("retrieve_query", &retrieve_query, {"scope_id", "query", "max_citations", "model_preset"})
      .owner(11)
      .doc(" A grounded answer with citations from the scope's brain; `reason` \"personal_layer_locked\" when the\n"
           " answer is missing because the personal layer is locked on this device.");
}

}  // namespace velmoria::commands
