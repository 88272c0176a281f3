// The Google claim and GitHub sign-in hand-backs against the runtime stand-in: the runtime is asked
// only for the member the workspace's bearer belongs to, each link is acted on once within the
// window (a failure frees it again), and the outcome is one event with a closed reason.
#include <gtest/gtest.h>

#include <atomic>

#include "app/connector_handbacks.h"
#include "auth/keyring_token_store.h"
#include "core/text/base64.h"
#include "mcp_host/host.h"
#include "support/backend_world.h"
#include "support/log_capture.h"
#include "support/machine_sign_in.h"

namespace velmoria {
namespace {

// Checks what happens when a Google claim or GitHub sign-in link comes back to the application.
// The hand-back functions read the tenant's stored bearer, compare it with the signed-in member,
// post to the runtime and emit one event. The fixture signs kMember in and stores a matching
// bearer; answer() scripts the runtime's reply, calls() counts what reached it and last_event()
// reads the outcome. The tests call the functions twice with one key to see whether that key was
// kept or freed. Since the register of keys outlives a test, keys come from unique().
constexpr std::string_view kMember = "user_01VELMORIADEV";
const std::string kTenant = "velmoria-dev";

// Builds a token of three dot-separated parts, with unpadded base64url for the first two. The
// tests vary sub and exp in the middle part; the third is the fixed text sig.
std::string bearer_token(std::string_view sub, std::int64_t exp) {
  auto b64 = [](std::string_view s) { return text::base64url_encode(s, text::Base64Padding::without); };
  return b64(R"({"alg":"none"})") + "." + b64(Json{{"sub", sub}, {"exp", exp}}.dump()) + ".sig";
}

// Whole seconds since the epoch, the same unit as exp in the tokens.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Keys of the process-wide register must not meet across tests.
std::string unique(std::string_view base) {
  // The counter is shared by all bases, so unique("claim") and then unique("state") might end in
  // -0 and -1. The process id keeps separate runs of the binary apart.
  static std::atomic<int> next{0};
  return std::string(base) + "-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

class ConnectorHandbacks : public testing::BackendWorld {
 protected:
  void SetUp() override {
    testing::sign_in_team(backend_->app(), kTenant, std::string(kMember), now_seconds());
    bearer_ = bearer_token(kMember, now_seconds() + 3600);
    set_bearer(bearer_);
  }
  std::string bearer_;
  // A later call replaces the tenant's bearer, which is how tests swap in a bad one after SetUp.
  // The ASSERT leaves this helper, not the calling test.
  void set_bearer(const std::string& bearer) {
    ASSERT_TRUE(auth::keyring_token_store()->store(kTenant, bearer).has_value());
  }
  // Scripts one POST reply for a route of velmoria-dev. Call clear_scripts first when a loop needs
  // a different reply for the same route.
  void answer(std::string_view route, int status, const Json& body) {
    standin::ScriptRule rule;
    rule.method = "POST";
    rule.path = "/admin/adapters/velmoria-dev/" + std::string(route);
    rule.status = status;
    rule.body = body.dump();
    standin_->script(rule);
  }
  // Counts requests since the last clear_requests, or since the start of the test.
  std::size_t calls(std::string_view route) const {
    return standin_->requests_to("/admin/adapters/velmoria-dev/" + std::string(route)).size();
  }
  // Null when no such event was emitted, so a comparison fails instead of reading past an empty
  // list.
  Json last_event(std::string_view name) const {
    auto payloads = events_->payloads(name);
    return payloads.empty() ? Json() : payloads.back();
  }
};

TEST_F(ConnectorHandbacks, AClaimLinkReachesTheRuntimeOnceThroughTheRouter) {
  answer("google/oauth/claim", 200, Json{{"ok", true}});
  testing::LogCapture log;
  const std::string claim = unique("claim");
  const std::string link = "velmoria-studio://callback?google_claim=" + claim + "&tenant=" + kTenant;
  backend_->open_links(std::vector<std::string>{link});
  ASSERT_TRUE(events_->wait_for("connect:google-claim"));
  EXPECT_EQ(last_event("connect:google-claim").dump(), R"({"tenantId":"velmoria-dev","ok":true})");
  auto sent = standin_->requests_to("/admin/adapters/velmoria-dev/google/oauth/claim");
  ASSERT_EQ(sent.size(), 1u);
  // The claim is the whole body; the tenant travels in the path.
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"claim", claim}}));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + bearer_);
  EXPECT_EQ(sent[0].header_count("X-Personal-Credential"), 0u);

  // The same link again within the window: no call, no event, one log line.
  commands::deep_link_google_claim(backend_->app(), kTenant, claim);
  EXPECT_EQ(calls("google/oauth/claim"), 1u);
  EXPECT_EQ(events_->payloads("connect:google-claim").size(), 1u);
  EXPECT_EQ(log.containing("[deep-link] repeated Google sign-in claim ignored").size(), 1u);
  // No line carries the claim.
  for (const auto& line : log.all()) EXPECT_EQ(line.find(claim), std::string::npos) << line;
}

// Success and the two final refusals keep the key, so a second call is ignored. Other failures
// free it. A 409 counts as expired just for Google's own detail text: the GitHub text on this
// route is a plain failure that may be retried.
TEST_F(ConnectorHandbacks, RefusalsMapToTheClosedReasonsAndOnlyFailuresMayBeRetried) {
  struct Row {
    const char* name;
    int status;
    Json body;
    const char* reason;  // null: success
    bool retried;        // the same link is acted on again
  };
  const Row rows[] = {
      {"someone else", 403, Json{{"detail", "google_claim_started_by_someone_else"}}, "started_by_someone_else", false},
      {"expired", 409, Json{{"detail", "google_claim_expired"}}, "expired", false},
      {"other 409 detail", 409, Json{{"detail", "github_sign_in_expired"}}, "failed", true},
      {"server error", 500, Json{{"detail", "boom"}}, "failed", true},
      {"redirect", 302, Json::object(), "failed", true},
      {"no content", 204, Json(), nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both are cleared so that this row's reply is the one served and its call count starts at
    // zero.
    standin_->clear_scripts();
    standin_->clear_requests();
    answer("google/oauth/claim", row.status, row.body);
    const std::string claim = unique("claim");
    // Events are not cleared between rows, so the check is on growth by one.
    const std::size_t before = events_->payloads("connect:google-claim").size();
    commands::deep_link_google_claim(backend_->app(), kTenant, claim);
    ASSERT_EQ(events_->payloads("connect:google-claim").size(), before + 1);
    Json expected{{"tenantId", kTenant}, {"ok", row.reason == nullptr}};
    if (row.reason) expected["reason"] = row.reason;
    EXPECT_EQ(last_event("connect:google-claim"), expected);
    commands::deep_link_google_claim(backend_->app(), kTenant, claim);
    // For the 500 row the count is 2, as the failure freed the key; for the 204 row the repeat is
    // dropped and it stays 1.
    EXPECT_EQ(calls("google/oauth/claim"), row.retried ? 2u : 1u);
  }
}

TEST_F(ConnectorHandbacks, NothingIsSentUnlessTheBearerIsTheSignedInMembersAndCurrent) {
  // The runtime would answer yes, so a request sent by mistake would give ok true, not the
  // expected failure.
  answer("google/oauth/claim", 200, Json{{"ok", true}});
  struct Row {
    const char* name;
    std::string bearer;
  };
  const Row rows[] = {
      {"another member's bearer", bearer_token("user_someone_else", now_seconds() + 3600)},
      {"an expired bearer", bearer_token(kMember, now_seconds() - 5)},
      {"not a token", "opaque-bearer"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    set_bearer(row.bearer);
    commands::deep_link_google_claim(backend_->app(), kTenant, unique("claim"));
    EXPECT_EQ(last_event("connect:google-claim").value("reason", ""), "failed");
  }
  // A tenant id the workspace check refuses never reaches the runtime either.
  set_bearer(bearer_token(kMember, now_seconds() + 3600));
  // The stored bearer is valid again at this point, which leaves the tenant id with its dot as the
  // cause of the failure.
  commands::deep_link_google_claim(backend_->app(), "team.one", unique("claim"));
  EXPECT_EQ(last_event("connect:google-claim"), (Json{{"tenantId", "team.one"}, {"ok", false}, {"reason", "failed"}}));
  EXPECT_EQ(calls("google/oauth/claim"), 0u);
}

TEST_F(ConnectorHandbacks, GithubFinishReadsTheWorkspaceConnectionAndRefusesAnUnreadableReply) {
  // The body is raw text, not Json, because one row repeats a key and a JSON object value can't
  // hold that.
  struct Row {
    const char* name;
    int status;
    std::string body;
    Json event_tail;  // what follows tenantId
    std::size_t calls_after_repeat;
  };
  const Row rows[] = {
      {"workspace connection", 200, R"({"workspace_connection":true,"other":1})",
       Json{{"ok", true}, {"workspaceConnection", true}}, 1},
      {"member link only", 201, R"({"workspace_connection":false})", Json{{"ok", true}, {"workspaceConnection", false}}, 1},
      {"reply without the flag", 200, R"({"linked":true})", Json{{"ok", false}, {"reason", "failed"}}, 2},
      {"flag given twice", 200, R"({"workspace_connection":true,"workspace_connection":false})",
       Json{{"ok", false}, {"reason", "failed"}}, 2},
      {"someone else", 403, R"({"detail":"github_sign_in_started_by_someone_else"})",
       Json{{"ok", false}, {"reason", "started_by_someone_else"}}, 1},
      {"the Google expiry text", 409, R"({"detail":"google_claim_expired"})", Json{{"ok", false}, {"reason", "failed"}}, 2},
      {"expired", 409, R"({"detail":"github_sign_in_expired"})", Json{{"ok", false}, {"reason", "expired"}}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    standin_->clear_scripts();
    standin_->clear_requests();
    standin::ScriptRule rule;
    rule.method = "POST";
    rule.path = "/admin/adapters/velmoria-dev/github/oauth/finish";
    rule.status = row.status;
    rule.body = row.body;
    standin_->script(rule);
    // The host keeps its GitHub checks per member; a finished link makes the member's next relay
    // start check again, and only that member's.
    auto* host = backend_->app().state<mcp_host::McpHost>();
    ASSERT_NE(host, nullptr);
    // Both members get a noted check first; otherwise an absent check afterwards would prove
    // nothing.
    host->note_github_check(std::string(kMember));
    host->note_github_check("user_01SOMEONEELSE");
    const std::string state = unique("state");
    commands::deep_link_github_sign_in(backend_->app(), kTenant, "code-1", state);
    Json expected{{"tenantId", kTenant}};
    for (auto it = row.event_tail.begin(); it != row.event_tail.end(); ++it) expected[it.key()] = it.value();
    EXPECT_EQ(last_event("connect:github-sign-in"), expected);
    // A successful link clears this member's check. After a failure the check must still be there.
    EXPECT_EQ(host->last_github_check(std::string(kMember)).has_value(), !row.event_tail["ok"].get<bool>());
    EXPECT_TRUE(host->last_github_check("user_01SOMEONEELSE").has_value());
    auto sent = standin_->requests_to("/admin/adapters/velmoria-dev/github/oauth/finish");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing dumps also fixes the key order, state before code, the reverse of the function's
    // parameters.
    EXPECT_EQ(Json::parse(sent[0].body).dump(), (Json{{"state", state}, {"code", "code-1"}}).dump());
    commands::deep_link_github_sign_in(backend_->app(), kTenant, "code-1", state);
    // Counts both calls: 1 when the first settled the link, 2 when its failure freed the state.
    EXPECT_EQ(calls("github/oauth/finish"), row.calls_after_repeat);
  }
}

TEST(GithubMember, OnlyACurrentBearerOfThatMember) {
  // A fixed time makes the boundary exact: an expiry of now + 1 is accepted and an expiry of now
  // is already too late.
  const std::uint64_t now = 1'800'000'000;
  struct Row {
    const char* name;
    std::optional<std::string> user;
    std::string bearer;
    bool member;
  };
  // In the last row the filler is added to the third part, so subject and expiry are still right
  // and length alone decides.
  const Row rows[] = {
      {"same member", "u1", bearer_token("u1", now + 1), true},
      {"expiry at this second", "u1", bearer_token("u1", now), false},
      {"another subject", "u1", bearer_token("u2", now + 60), false},
      {"no user", std::nullopt, bearer_token("u1", now + 60), false},
      {"over 8192 characters", "u1", bearer_token("u1", now + 60) + std::string(8200, 'x'), false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(commands::github_member(row.user, row.bearer, now).has_value(), row.member) << row.name;
}

}  // namespace
}  // namespace velmoria
