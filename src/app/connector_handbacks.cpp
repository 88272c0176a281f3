/*
 * Confirms with the runtime a sign-in that came back as a deep link, and reports the result to the
 * interface as an event. Both entry points first claim a key in the shared register of hand-backs,
 * then pass through one routine that checks the member against the workspace's bearer and sends a
 * single POST. An outcome of Failed releases the key, so the same link can be tried again; the
 * other outcomes keep it. The GitHub path must also parse the reply before it counts as finished.
 */
#include "app/connector_handbacks.h"

#include <chrono>

#include "app/deep_link.h"
#include "auth/boot_restore.h"
#include "commands/connectors/connector_records.h"
#include "commands/connectors/connectors.h"
#include "core/log.h"
#include "documents/owner.h"
#include "mcp_host/host.h"
#include "router_invoke/machine_gate.h"

namespace velmoria::commands {

using namespace connectors;
using runtime::HttpResponse;

namespace {

enum class Outcome { Ok, StartedBySomeoneElse, Expired, Failed };

// Callers ask only after ruling out Ok, so the default stands for Failed.
std::string_view reason_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::StartedBySomeoneElse: return "started_by_someone_else";
    case Outcome::Expired: return "expired";
    default: return "failed";
  }
}

struct GithubSignInFinished {
  bool workspace_connection = false;
};

// What the runtime answered a hand-back: the accepted reply, or the outcome of its refusal, and the
// member it was sent for.
struct Answered {
  // Starts as Failed, so each early return of an empty answer counts as a failure.
  Outcome outcome = Outcome::Failed;
  std::optional<HttpResponse> reply;
  std::optional<std::string> member;
};

// Whole seconds since the epoch; none for a clock set before it (no bearer is current then).
std::optional<std::uint64_t> now_seconds() {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  if (since.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(since.count());
}

// The member the app is signed in as for the workspace, once the boot-time restore has finished
// (waiting at most its bound); none when it is still running.
std::optional<std::string> signed_in_member(AppHandle& app, const std::string& tenant_id) {
  // With no restore managed there is nothing to wait for, and the lookup runs at once.
  if (auto* restore = app.state<auth::BootSessionRestore>(); restore && !restore->wait_timeout()) return std::nullopt;
  return router_invoke::signed_in_user_id(app, tenant_id);
}

// Steps shared by both hand-backs: the address, the bearer, the member check, one POST.
Answered confirm(AppHandle& app, const std::string& tenant_id, std::string_view source, std::string_view suffix,
                 const Json& body, std::string_view someone_else, std::string_view expired) {
  auto member = signed_in_member(app, tenant_id);
  if (!document_source_tenant(tenant_id)) return {};
  auto url = base_for(tenant_id, source, suffix);
  if (!url) return {};
  auto read = connector_tokens().get(tenant_id);
  // Covers both a failed read and a workspace with no stored token.
  if (!read || !read->has_value()) return {};
  std::string bearer = std::move(**read);
  Answered answered;
  const auto now = now_seconds();
  // Nothing is sent unless member and bearer agree: a clock before the epoch or a bearer of
  // another member leaves the outcome at Failed.
  if (auto confirmed = now ? github_member(member, bearer, *now) : std::nullopt) {
    answered.member = std::move(confirmed);
    auto request = connector_mutation_request("POST", *url, bearer, std::nullopt);
    request.json_body(body);
    auto sent = request.send();
    if (sent && sent->status >= 200 && sent->status <= 299) {
      answered.outcome = Outcome::Ok;
      answered.reply = std::move(*sent);
    } else if (!sent && sent.error().reply()) {
      const auto& refusal = *sent.error().reply();
      auto detail = runtime_error_detail(refusal);
      // Status and detail must both match; a 403 or 409 with another detail stays Failed, like a
      // transport error without a reply.
      if (refusal.status == 403 && detail == someone_else) answered.outcome = Outcome::StartedBySomeoneElse;
      if (refusal.status == 409 && detail == expired) answered.outcome = Outcome::Expired;
    }
  }
  // No return lies between taking the bearer and this line, so each outcome passes through the
  // wipe; a return added above would skip it.
  runtime::wipe(bearer);
  return answered;
}

}  // namespace

std::optional<std::string> github_member(const std::optional<std::string>& user_id, std::string_view bearer,
                                         std::uint64_t now) {
  if (!user_id) return std::nullopt;
  auto subject = documents::current_bearer_subject(bearer, now);
  if (!subject || *subject != *user_id) return std::nullopt;
  return user_id;
}

void deep_link_google_claim(AppHandle& app, std::string tenant_id, std::string claim) {
  const std::string key = "google:" + claim;
  // Claimed before the network work, so that a second delivery of the link during the POST is
  // dropped, without an event.
  if (!first_handback(key)) {
    log_line("[deep-link] repeated Google sign-in claim ignored");
    return;
  }
  log_line("[deep-link] confirming a Google sign-in claim");
  auto answered = confirm(app, tenant_id, "google", "oauth/claim", Json{{"claim", claim}},
                          "google_claim_started_by_someone_else", "google_claim_expired");
  // Expired and StartedBySomeoneElse are the runtime's verdicts on the link, so their keys stay
  // claimed. Forgetting comes before the event, so a retry it prompts is not taken for a repeat.
  if (answered.outcome == Outcome::Failed) forget_handback(key);
  if (answered.outcome == Outcome::Ok) {
    app.emit("connect:google-claim", Json{{"tenantId", tenant_id}, {"ok", true}});
  } else {
    log_line("[deep-link] Google sign-in claim not confirmed: {}", reason_of(answered.outcome));
    app.emit("connect:google-claim", Json{{"tenantId", tenant_id}, {"ok", false}, {"reason", reason_of(answered.outcome)}});
  }
}

void deep_link_github_sign_in(AppHandle& app, std::string tenant_id, std::string github_code, std::string github_state) {
  // The prefix keeps a GitHub state from colliding with an equal Google claim in the one register.
  const std::string key = "github:" + github_state;
  if (!first_handback(key)) {
    log_line("[deep-link] repeated GitHub sign-in hand-back ignored");
    return;
  }
  log_line("[deep-link] finishing a GitHub sign-in hand-back");
  auto answered = confirm(app, tenant_id, "github", "oauth/finish", Json{{"state", github_state}, {"code", github_code}},
                          "github_sign_in_started_by_someone_else", "github_sign_in_expired");
  std::optional<GithubSignInFinished> finished;
  if (answered.outcome == Outcome::Ok) {
    static const WireFields<GithubSignInFinished> fields{
        {"workspace_connection", runtime::WireField<GithubSignInFinished>::Presence::Required,
         runtime::wire_member(&GithubSignInFinished::workspace_connection, runtime::read_wire_bool)}};
    // Ok guarantees a reply here. One that cannot be read turns the outcome into Failed, so
    // parsing must come before the key's fate is decided.
    auto record = read_connector_reply(*answered.reply, "GithubSignInFinished", fields);
    if (record) finished = *record;
    else answered.outcome = Outcome::Failed;
  }
  if (answered.outcome == Outcome::Failed) forget_handback(key);
  if (finished) {
    // The host remembers its GitHub checks per member: the one whose link was just made.
    if (auto* host = app.state<mcp_host::McpHost>(); host && answered.member) host->forget_github_check(*answered.member);
    app.emit("connect:github-sign-in",
             Json{{"tenantId", tenant_id}, {"ok", true}, {"workspaceConnection", finished->workspace_connection}});
  } else {
    log_line("[deep-link] GitHub sign-in hand-back not finished: {}", reason_of(answered.outcome));
    app.emit("connect:github-sign-in",
             Json{{"tenantId", tenant_id}, {"ok", false}, {"reason", reason_of(answered.outcome)}});
  }
}

}  // namespace velmoria::commands
