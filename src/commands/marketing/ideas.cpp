// The content idea commands and the proposal pass. Their exchange failures go through the
// redacting frame, so a refusal that quotes the bearer never shows it.
#include "commands/marketing/marketing_command.h"
#include "commands/marketing/marketing_commands.h"
#include "commands/marketing/marketing_readers.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::marketing {

namespace {

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

// GET without a change, PATCH with one; a refusal's body has the bearer replaced before it is
// read, and every failure of the exchange is redacted and wrapped once more.
Expected<ContentIdeaState, IpcError> content_idea_call(const std::string& tenant_id, const std::string& idea_ref,
                                                       const std::optional<ContentIdeaChange>& change) {
  // The callers check the reference too, before they start a job. Repeating it here keeps the rule
  // next to the paths that are built from it.
  TRY_VOID(validate_idea_ref(idea_ref));
  MarketingCall call{"GET", "/memory/typed/content-idea/" + idea_ref, std::nullopt};
  // Reading and changing use different endpoints, not just different methods: the typed memory
  // path for GET, the marketing path for PATCH.
  if (change) call = MarketingCall{"PATCH", "/marketing/content-ideas/" + idea_ref, write_json(*change).dump()};
  auto base = TRY(marketing_base_url());
  return with_marketing_bearer(tenant_id, [&](const std::string& bearer) -> Expected<ContentIdeaState, IpcError> {
    // Called on the spot so that an early return from TRY leaves only this inner lambda. Transport
    // failures and refusals then both reach the redaction below; without it, a failed send would
    // return straight past it.
    auto read = [&]() -> Expected<ContentIdeaState, IpcError> {
      auto reply = TRY(send_marketing(base, bearer, call));
      // Must happen before parsing, because the parser copies the reply's detail into its error
      // messages. A 200 body is left alone, so the idea's own text is not altered.
      if (reply.status != 200) reply.body = replace_bearer(reply.body, bearer, "[redacted bearer]");
      return parse_content_idea_record(reply.status, reply.body, tenant_id, idea_ref, change.has_value());
    }();
    if (!read) return std::unexpected(redacted_idea_failure(read.error(), bearer));
    return read;
  });
}

// The accept's audit row; `label` names the command in the failure.
Expected<void, IpcError> audit_accept(std::string_view label, const std::string& tenant_id, const std::string& idea_ref,
                                      const ContentIdeaChange& change) {
  // Records the intent, not the outcome: the row is written before the PATCH and stays when the
  // runtime then refuses. The angle is not part of it.
  Json payload = Json::object();
  payload["expected_status"] = change.expected_status;
  payload["idea_ref"] = idea_ref;
  payload["operation"] = "accept";
  payload["tenant_id"] = tenant_id;
  auto written = real_idea_audit(payload);
  if (!written) return std::unexpected(IpcError::audit(std::string(label) + " audit failed: " + written.error()));
  return {};
}

// Wraps an early failure in an Async that is already complete, so a refused command starts no
// blocking job.
template <class T>
Async<Expected<T, IpcError>> refused(IpcError error) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(std::move(error)));
}

// The change of an accept or update, checked, with its audit row when it accepts.
Async<Expected<ContentIdeaState, IpcError>> change_idea(std::string_view label, std::string tenant_id,
                                                        std::string idea_ref, ContentIdeaChange change) {
  using R = Expected<ContentIdeaState, IpcError>;
  // The resolved scope replaces the caller's tenant id from here on; `tenant_id` has been moved
  // from and must not be used again.
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<ContentIdeaState>(scope.error());
  if (auto ok = validate_idea_ref(idea_ref); !ok) return refused<ContentIdeaState>(ok.error());
  // Has to run before the capture below, since it trims the change in place. An action given as "
  // accept " must already be "accept" when the job compares it, or the audit row would be skipped.
  if (auto ok = validate_idea_change(change); !ok) return refused<ContentIdeaState>(ok.error());
  // The label is captured as a view, so its text has to outlive the job. Both callers pass string
  // literals, which do; a temporary string would dangle.
  return run_blocking(label, [label, tenant = std::move(*scope), idea_ref = std::move(idea_ref),
                              change = std::move(change)]() -> R {
    // An accept is audited whichever command carries it.
    if (change.action == "accept") TRY_VOID(audit_accept(label, tenant, idea_ref, change));
    return content_idea_call(tenant, idea_ref, change);
  });
}

}  // namespace

// A read has nothing to audit, so it goes to content_idea_call without a change, which selects the
// GET.
Async<Expected<ContentIdeaState, IpcError>> marketing_idea_get(std::string tenant_id, std::string idea_ref) {
  using R = Expected<ContentIdeaState, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<ContentIdeaState>(scope.error());
  if (auto ok = validate_idea_ref(idea_ref); !ok) return refused<ContentIdeaState>(ok.error());
  return run_blocking("marketing idea get", [tenant = std::move(*scope), idea_ref = std::move(idea_ref)]() -> R {
    return content_idea_call(tenant, idea_ref, std::nullopt);
  });
}

Async<Expected<ContentIdeaReceipt, IpcError>> marketing_idea_add(std::string tenant_id, ContentIdeaDraft idea) {
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<ContentIdeaReceipt>(scope.error());
  const std::string angle = trimmed(idea.angle);
  const std::string format = trimmed(idea.content_format);
  if (angle.empty()) return refused<ContentIdeaReceipt>(IpcError::runtime("an idea needs an angle before it can be saved"));
  if (format.empty()) return refused<ContentIdeaReceipt>(IpcError::runtime("an idea needs a format before it can be saved"));
  Json content = Json::object();
  content["type"] = "content-idea";
  content["angle"] = angle;
  content["content_format"] = format;
  // Fixed here because the member typed the idea, so there is no proposal left to accept.
  content["idea_status"] = "accepted";
  content["platforms"] = idea.platforms;
  if (idea.why_good && !trimmed(*idea.why_good).empty()) content["why_good"] = trimmed(*idea.why_good);
  // The runtime takes the idea nested under "content", giving {"content": {"type": "content-idea",
  // ...}}.
  MarketingCall call{"POST", "/memory/typed/content-idea", Json{{"content", content}}.dump()};
  return marketing_command<ContentIdeaReceipt>(
      "marketing idea add", std::move(*scope), std::move(call),
      [](const MarketingReply& reply, const std::string&) { return parse_content_idea_write(reply.status, reply.body); });
}

// The angle and status are only packed here; change_idea refuses an empty angle or any status but
// proposed.
Async<Expected<ContentIdeaState, IpcError>> marketing_idea_accept(std::string tenant_id, std::string idea_ref,
                                                                  std::string expected_angle,
                                                                  std::string expected_status) {
  ContentIdeaChange change;
  change.action = "accept";
  change.expected_angle = std::move(expected_angle);
  change.expected_status = std::move(expected_status);
  return change_idea("marketing idea accept", std::move(tenant_id), std::move(idea_ref), std::move(change));
}

Async<Expected<ContentIdeaState, IpcError>> marketing_idea_update(std::string tenant_id, std::string idea_ref,
                                                                  ContentIdeaChange change) {
  return change_idea("marketing idea update", std::move(tenant_id), std::move(idea_ref), std::move(change));
}

Async<Expected<ProposeIdeasReceipt, IpcError>> marketing_ideas_propose(std::string tenant_id,
                                                                       ProposeIdeasRequest request) {
  using R = Expected<ProposeIdeasReceipt, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<ProposeIdeasReceipt>(scope.error());
  // The count is unsigned, so 0 and values above 10 are the whole set of refusals: 1 and 10 pass,
  // 11 does not.
  if (request.count == 0 || request.count > 10)
    return refused<ProposeIdeasReceipt>(IpcError::runtime("ask for between 1 and 10 ideas at a time"));
  const std::string focus = request.focus ? trimmed(*request.focus) : std::string();
  // Compares bytes to count characters: a prefix cut at the limit is shorter than the text only
  // when the text has more characters than allowed. Testing size() against the limit would refuse
  // shorter texts with multi-byte letters.
  if (text::utf8_prefix_chars(focus, kDetailChars).size() < focus.size())
    return refused<ProposeIdeasReceipt>(IpcError::runtime("keep the focus to 300 characters or fewer"));
  Json body = Json::object();
  // Left out when empty, so the runtime falls back on the configured channels. The audit payload
  // below keeps the empty list.
  if (!request.platforms.empty()) body["platforms"] = request.platforms;
  body["count"] = request.count;
  if (!focus.empty()) body["focus"] = focus;
  Json payload = Json::object();
  payload["count"] = request.count;
  // The audit row says only whether a focus was given, not its text.
  payload["focused"] = !focus.empty();
  payload["operation"] = "propose";
  payload["platforms"] = request.platforms;
  payload["tenant_id"] = *scope;
  return run_blocking("marketing ideas propose", [tenant = std::move(*scope), body = body.dump(),
                                                  payload = std::move(payload)]() -> R {
    // The audit comes first and its failure ends the job, so no proposal pass starts without a
    // row. The row therefore does not show that the pass succeeded.
    if (auto written = real_idea_audit(payload); !written)
      return std::unexpected(IpcError::audit("marketing ideas propose audit failed: " + written.error()));
    MarketingCall call{"POST", "/marketing/ideas", body, kLongCall};
    auto base = TRY(marketing_base_url());
    return with_marketing_bearer(tenant, [&](const std::string& bearer) -> R {
      // The same inner lambda pattern as in content_idea_call, so that a failed send is redacted
      // too. Here the bearer is replaced in every reply, a 200 included.
      auto read = [&]() -> R {
        auto reply = TRY(send_marketing(base, bearer, call));
        reply.body = replace_bearer(reply.body, bearer, "[redacted bearer]");
        return parse_propose_ideas(reply.status, reply.body);
      }();
      if (!read) return std::unexpected(redacted_idea_failure(read.error(), bearer));
      return read;
    });
  });
}

}  // namespace velmoria::commands::marketing
