/*
 * Answers a memory search for the model. The tool reads the query and scope, asks its backend, and
 * turns the reply into text with a detail record. The runtime backend takes one of two routes: the
 * run's company sources when it has them, otherwise a request to the runtime with a bearer token
 * and, if cached, the personal credential. Trouble comes back in two ways: a failed call becomes a
 * tool error, while a reply with a reason code becomes a sentence telling the model what the
 * result means.
 */
#include "agent/tools/recall.h"

#include <fmt/format.h>

#include "auth/personal_plane.h"
#include "core/text/unicode_text.h"
#include "retrieval/fetch.h"
#include "runtime/client.h"

namespace velmoria::agent {
namespace {

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

// A blank answer counts as none, so the outcome explains the reason instead of showing empty text.
bool has_text(const std::optional<std::string>& answer) {
  return answer && !text::trim_unicode_whitespace(*answer).empty();
}

// Numbers the citations from 1 and rounds confidence to two decimals, so 0.876 shows as 0.88. The
// line break at the end is trimmed by recall_outcome.
std::string sources_list(const retrieval::RetrievalResponse& reply) {
  if (reply.citations.empty()) return "No sources were cited.";
  std::string out = "Sources:\n";
  for (std::size_t i = 0; i < reply.citations.size(); ++i) {
    const retrieval::RetrievalCitation& citation = reply.citations[i];
    out += fmt::format("[{}] {} ({}, confidence {:.2f})\n    {}\n    chunk: {}\n", i + 1, citation.source_uri,
                       retrieval::RetrievalCitation::indexed_label(citation.timestamp), citation.confidence,
                       trimmed(citation.snippet), citation.chunk_id);
  }
  return out;
}

}  // namespace

// The two lookups are stored as functions and run on each recall, so a credential cached after
// this call is still picked up.
RecallAccess RecallAccess::for_context(Context context, std::shared_ptr<runtime::TokenStore> tokens) {
  return RecallAccess{std::move(context), std::move(tokens),
                      [](std::string_view tenant) { return auth::cached_personal_credential_for(tenant); },
                      [](std::string_view tenant) { return auth::personal_layer_may_be_locked(tenant); }};
}

std::uint32_t recall_source_count(std::string_view search_width) {
  if (search_width == "narrow") return 3;
  if (search_width == "wide") return 12;
  return 6;
}

// The scope is trimmed and a blank one is dropped; the query itself is passed on as it came.
std::string effective_recall_query(std::string_view query, std::optional<std::string_view> scope) {
  if (scope) {
    std::string focus = trimmed(*scope);
    if (!focus.empty()) return std::string(query) + "\n\n(Focus area: " + focus + ")";
  }
  return std::string(query);
}

Expected<retrieval::RetrievalResponse, std::string> RuntimeRecallBackend::recall(
    std::string_view query, std::optional<std::string_view> scope) const {
  const std::string asked = effective_recall_query(query, scope);
  // This route returns before any token or personal credential is looked up.
  if (company_sources_) {
    // The reader must belong to the tenant this backend was built for; otherwise the call ends
    // before anything is read, so one tenant's sources never answer for another.
    if (company_sources_->tenant_id() != tenant_id_) return std::unexpected(std::string("The selected workspace changed."));
    return company_sources_->read_under(asked, sources_);
  }
  // Calling an empty std::function throws, so an unset lookup is taken as no credential, and below
  // as not locked.
  std::optional<std::string> credential = access_.personal_credential ? access_.personal_credential(tenant_id_) : std::nullopt;
  // From here on, having a value means having a usable credential; both lock checks after the
  // request rely on that.
  if (credential && credential->empty()) credential.reset();
  const bool may_be_locked = access_.layer_may_be_locked && access_.layer_may_be_locked(tenant_id_);
  if (!access_.tokens) return std::unexpected(runtime::RuntimeError(runtime::RuntimeError::MissingToken{tenant_id_}).display());
  // Two layers of failure come back: the outer one for the token or the runtime's address, the
  // inner one for the retrieval itself. The outer must be checked before the inner is touched.
  auto reply = runtime::with_bearer_for(
      *access_.tokens, tenant_id_,
      [&](const std::string& bearer) -> Expected<Expected<retrieval::RetrievalResponse, IpcError>, runtime::RuntimeError> {
        auto base = runtime::runtime_base_url(access_.context);
        if (!base) return std::unexpected(std::move(base).error());
        retrieval::RetrievalQuery request;
        request.base_url = *base;
        request.bearer = bearer;
        request.tenant_id = tenant_id_;
        request.query = asked;
        request.max_citations = sources_;
        request.model_preset = "default";
        // Copied rather than moved, because the credential is looked at again once the reply is
        // in.
        request.personal_credential = credential;
        return retrieval::fetch_retrieval(request);
      });
  if (!reply) return std::unexpected(reply.error().display());
  if (!*reply) {
    // An unlock failure when no credential was sent is told as a locked layer, in a reply holding
    // only the reason. With a credential sent, the same failure stays an error.
    if (!credential && reply->error() == IpcError::personal_access(PersonalAccessFailure::Unlock)) {
      retrieval::RetrievalResponse locked;
      locked.reason = "personal_layer_locked";
      return locked;
    }
    return std::unexpected(reply->error().display());
  }
  retrieval::RetrievalResponse out = std::move(**reply);
  // The reason is overwritten here, so the model hears of the lock instead of a plain empty or
  // weak result.
  if (retrieval::should_flag_personal_layer_locked(out, credential.has_value(), may_be_locked, {"no_good_match", "no_sources"}))
    out.reason = "personal_layer_locked";
  return out;
}

// Picks the text in a fixed order: source context when there is no reason, then a non-blank
// answer, then a sentence chosen by the reason code. The sources follow unless that sentence rules
// them out.
ToolOutcome recall_outcome(const retrieval::RetrievalResponse& reply, bool sources_only) {
  RecallDetail detail;
  detail.reason = reply.reason;
  // Counts what the reply carried, even when the text leaves the list out.
  detail.citations = reply.citations.size();
  detail.answered = has_text(reply.answer);
  detail.source_context = sources_only && !reply.citations.empty();
  // Finding nothing, or nothing good enough, is a valid result of a working search. Any other
  // code, including one not known here, marks the outcome as an error.
  const bool is_error = reply.reason && *reply.reason != "no_sources" && *reply.reason != "no_good_match";

  std::string text;
  bool with_sources = true;
  if (!reply.reason && detail.source_context) {
    text = "Memory returned safely scanned source context, not a synthesized answer. Use these citations as evidence "
           "for your answer.\n\n";
  } else if (detail.answered) {
    text = trimmed(*reply.answer) + "\n\n";
  } else {
    // "no_answer" stands in only within the text: with neither reason nor answer, the outcome's
    // reason code stays empty and it is not an error.
    const std::string code = reply.reason.value_or("no_answer");
    if (code == "safety_scan_unavailable") {
      text = "Memory was temporarily unavailable for this query: the runtime's safety scan did not complete, so the "
             "sources it retrieved were never cleared and no answer was produced. This is not an empty result and says "
             "nothing about what the user's brain contains. Nothing retrieved could be verified, so no sources are "
             "listed here and none may be quoted or used as context. Tell the user memory was temporarily unavailable "
             "rather than that nothing was found, and do not retry the same query right now. (reason: " + code + ")";
      // The sentence promises that no sources are listed, so citations must stay out even if the
      // reply holds some.
      with_sources = false;
    } else if (code == "synthesis_unavailable") {
      text = "Memory was temporarily unavailable for this query: the runtime retrieved sources but its answer step did "
             "not complete, so no answer was produced. This is not an empty result and says nothing about what the "
             "user's brain contains. The sources listed below were retrieved but never synthesized into an answer and "
             "never verified; treat them as raw unconfirmed context. Tell the user memory was temporarily unavailable "
             "rather than that nothing was found, and do not retry the same query right now. (reason: " + code + ")\n\n";
    } else if (code == "personal_layer_locked") {
      text = "The user's personal layer is locked right now (no cached credential to decrypt it), so this search only "
             "reached the shared/company layer. Tell the user their private notes were not included, and that "
             "unlocking their personal layer would let a future search include them.\n\n";
    } else if (code == "no_sources") {
      text = "No matching memory was found for this query. The user's connected brain has nothing relevant indexed. "
             "Tell the user nothing was found; do not invent an answer. (reason: no_sources)";
      // Without this the text would go on with a needless "No sources were cited."
      with_sources = false;
    } else if (code == "injection_detected") {
      text = "Memory retrieval was refused: the runtime's retrieval rail flagged a possible prompt injection in this "
             "query. Do not retry with the same input. (reason: injection_detected)";
      with_sources = false;
    } else {
      // Takes "no_good_match", "no_answer" and codes unknown here, and names the code in the text.
      text = "Velmoria would not answer from what it found. The closest matches are listed below; treat them as "
             "unconfirmed and do not present them as certain.\n\n(reason: " + code + ")\n\n";
    }
  }
  if (with_sources) text += sources_list(reply);
  // Cuts the line breaks left by the sentences and the source list.
  ToolOutcome outcome = ToolOutcome::of(std::string(text::trim_end_unicode_whitespace(text)), is_error);
  outcome.reason_code = reply.reason;
  outcome.recall = detail;
  return outcome;
}

ToolSpec Recall::spec() const {
  return {"recall",
          "Search the user's own connected memory (their second brain): past decisions, notes, meetings, and context "
          "they have stored. Returns cited snippets with confidence scores. Use this BEFORE answering anything about "
          "what the user or their team previously decided, discussed, or recorded — ground your answer in the "
          "citations rather than guessing.",
          R"({"query": "what to recall from memory", "scope": "optional focus area, e.g. a project or topic"})",
          ToolRisk::ReadOnly, false};
}

Expected<ToolOutcome, ToolError> Recall::run_detailed(const Json& input, const ToolContext&) const {
  std::string query = TRY(str_field(input, "query"));
  std::optional<std::string> scope = opt_str_field(input, "scope");
  auto reply = backend_->recall(query, scope ? std::optional<std::string_view>(*scope) : std::nullopt);
  if (!reply) {
    // In sources-only mode the tool declares its context as required, so a failure is reported as
    // missing required context and not as an ordinary read error.
    if (backend_->sources_only()) return std::unexpected(ToolError::required_context(reply.error()));
    return std::unexpected(ToolError::io(reply.error()));
  }
  return recall_outcome(*reply, backend_->sources_only());
}

}  // namespace velmoria::agent
