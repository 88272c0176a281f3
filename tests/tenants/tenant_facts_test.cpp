// The member-level facts read and the batched scope summary: reply readers, the commands against
// the runtime stand-in, and the classification they leave in the index.
#include <gtest/gtest.h>

#include "commands/scopes/scope_summary.h"
#include "commands/tenants/tenant_facts.h"
#include "scope_world.h"

namespace velmoria::commands {
namespace {

TEST(TenantMeReader, Statuses) {
  struct Case { int status; std::string want; } cases[] = {
      {401, "runtime error: not authorized for this scope"}, {403, "runtime error: not authorized for this scope"},
      {404, "runtime error: tenant not found"},              {204, "runtime error: runtime returned status 204"},
      {500, "runtime error: runtime returned status 500"},
  };
  // The body is well formed in every case, so the status alone decides the error. Even 204 is
  // refused, because only a 200 reply has its body read.
  for (const auto& c : cases)
    EXPECT_EQ(parse_tenant_me(static_cast<std::uint16_t>(c.status), R"({"tenant_id":"t"})").error().display(), c.want);
}

TEST(TenantMeReader, Bodies) {
  // With only the id present, counts fall back to 0 while the flags stay unset and are written as
  // null. The unknown key is ignored.
  auto minimal = parse_tenant_me(200, R"({"tenant_id":"t","extra":{"x":1}})").value();
  EXPECT_EQ(write_json(minimal).dump(),
            R"({"tenant_id":"t","fact_count":0,"chunk_count":0,"has_personal_recovery":null,"personal_key_backup_confirmed":null,)"
            R"("has_passkey_recovery":null,"inference_path_resolvable":null,"corpus_at_floor":null})");
  // A count may be left out but may not be null, negative or fractional, and readiness_detail
  // follows the same rule for null. A repeated key is refused instead of letting one value win.
  const std::string_view malformed[] = {
      "", R"({"fact_count":1})", R"({"tenant_id":"t","fact_count":-1})", R"({"tenant_id":"t","fact_count":1.5})",
      R"({"tenant_id":"t","fact_count":null})", R"({"tenant_id":"t","has_personal_recovery":"yes"})",
      R"({"tenant_id":"t","readiness_detail":null})", R"({"tenant_id":"t","tenant_id":"u"})",
      R"({"tenant_id":"t","readiness_detail":{"inference_path_resolvable":1}})",
  };
  for (auto body : malformed) {
    auto read = parse_tenant_me(200, body);
    ASSERT_FALSE(read) << body;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The rest of the text depends on the parse failure and is left open.
    EXPECT_EQ(read.error().display().rfind("runtime error: malformed /tenants/me response: ", 0), 0u) << body;
  }
  // corpus_at_floor is read leniently: a value that is not a boolean becomes unset and the reply
  // still succeeds. Its neighbour inference_path_resolvable is strict, as the value 1 in the list
  // above shows.
  for (auto floor : {"3", "\"yes\"", "null", "[]"})
    EXPECT_EQ(parse_tenant_me(200, std::string(R"({"tenant_id":"t","readiness_detail":{"corpus_at_floor":)") + floor + "}}")
                  .value()
                  .corpus_at_floor,
              std::nullopt)
        << floor;
  // The false values matter here: an empty optional does not compare equal to false, so these
  // checks tell "answered no" from "not answered".
  auto full = parse_tenant_me(200, R"({"tenant_id":"t","fact_count":4,"chunk_count":9,"has_personal_recovery":true,
      "personal_key_backup_confirmed":false,"readiness_detail":{"inference_path_resolvable":false,"corpus_at_floor":false}})")
                  .value();
  EXPECT_EQ(full.fact_count, 4u);
  EXPECT_EQ(full.chunk_count, 9u);
  EXPECT_EQ(full.inference_path_resolvable, false);
  EXPECT_EQ(full.corpus_at_floor, false);
}

// GoogleTest builds a new fixture object for each test, so every test gets a ScopeWorld of its
// own.
class FactsCommandTest : public ::testing::Test {
 protected:
  testing::ScopeWorld world;
  // The seeded scope's id; the expected texts and request targets below spell it out as
  // velmoria-dev.
  const std::string& scope() const { return world.seed().tenant_id; }
};

TEST_F(FactsCommandTest, ReadsWithTheScopesOwnBearerAndFillsUnknownClassification) {
  // An id without a stored bearer gets an error that names it, while an id with a space already
  // fails at the keychain step and gets the general text.
  EXPECT_EQ(tenant_fact_summary_blocking("nobody").error().display(),
            "runtime error: active tenant nobody has no token in keychain (was it deleted?)");
  EXPECT_EQ(tenant_fact_summary_blocking("a b").error().display(), "runtime error: keychain access failed");

  standin::add_membership(world.runtime->store(), {.user_id = world.seed().user_id, .tenant_id = "brain", .kind = "personal",
                                                   .role = "owner"});
  // Non-zero counts show that the numbers come from the reply, because a missing count would read
  // as 0.
  standin::set_tenant_facts(world.runtime->store(), "brain", Json{{"fact_count", 12}, {"chunk_count", 40}});
  auto bearer = world.mint("brain", "owner", 7 * 86400);
  world.store_bearer("brain", bearer);
  // Only one half of the classification is settled beforehand. The read may fill the unknown half
  // but must not overwrite this one, even though the workspace is a personal one.
  ASSERT_TRUE(world.index->set_is_default_personal("brain", false));
  auto facts = tenant_fact_summary_blocking("brain").value();
  EXPECT_EQ(facts.tenant_id, "brain");
  EXPECT_EQ(facts.fact_count, 12u);
  // False is still an answer: it leads to requires_personal_credential being true below, whereas
  // the null of a team scope leads to false.
  EXPECT_EQ(facts.has_personal_recovery, false);
  auto sent = world.runtime->requests_to("/tenants/me");
  ASSERT_EQ(sent.size(), 1u);
  // The header must carry the bearer stored for this very scope, compared in full.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + bearer);
  EXPECT_EQ(sent[0].header("X-Velmoria-Client-Version"), std::nullopt);
  // The row is copied out, so it does not depend on the temporary that load() returns.
  auto row = *world.index->load()->find("brain");
  EXPECT_EQ(row.requires_personal_credential, true);  // was unknown: filled
  EXPECT_EQ(row.is_default_personal, false);          // was known: kept
}

TEST_F(FactsCommandTest, AReplyForAnotherWorkspaceIsRefusedAndRecordsNothing) {
  world.store_bearer(scope(), world.mint(scope(), "member", 7 * 86400));
  // The reply is valid and carries a recovery flag that would classify the scope. If the id were
  // compared only after recording, the row checked below would no longer be empty.
  world.runtime->script({.method = "GET", .path = "/tenants/me", .body = R"({"tenant_id":"elsewhere","has_personal_recovery":false})"});
  EXPECT_EQ(tenant_fact_summary_blocking(scope()).error().display(),
            "runtime error: the runtime answered for workspace elsewhere instead of velmoria-dev");
  auto row = *world.index->load()->find(scope());
  EXPECT_EQ(row.requires_personal_credential, std::nullopt);
  EXPECT_EQ(row.is_default_personal, std::nullopt);
}

TEST_F(FactsCommandTest, UnreachableRuntime) {
  world.store_bearer(scope(), world.mint(scope(), "member", 7 * 86400));
  // Nothing is expected to listen on loopback port 1, so the connection itself fails. The doubled
  // trailing slash must not turn this into a different error.
  world.env->set("VELMORIA_RUNTIME_URL", "http://127.0.0.1:1//");
  EXPECT_EQ(tenant_fact_summary_blocking(scope()).error().display().rfind("runtime error: runtime unreachable: ", 0), 0u);
  // Plain http is refused for a host that is not loopback, while the loopback address above got as
  // far as connecting.
  world.env->set("VELMORIA_RUNTIME_URL", "http://runtime.example.test");
  EXPECT_NE(tenant_fact_summary_blocking(scope()).error().display().find("plaintext transport"), std::string::npos);
}

// ---- readers of the summary's legs ------------------------------------------------------------------

TEST(RetrievalStatsReader, Table) {
  auto stats = [](std::string_view body) { return parse_admin_stats(200, body); };
  // The expected output has no vector_store_path, so that field is dropped on reading, and a
  // missing personal_isolated is written as false.
  auto company = stats(R"({"tenant_id":"t","indexed":true,"chunks":120,"files":8,"scope":"company","vector_store_path":"/x"})").value();
  EXPECT_EQ(write_json(company).dump(),
            R"({"tenant_id":"t","indexed":true,"chunks":120,"files":8,"scope":"company","personal_isolated":false})");
  // A missing scope means company, but a missing chunk count stays unset. This differs from the
  // facts reader, where missing counts become 0.
  EXPECT_EQ(stats(R"({"tenant_id":"t","indexed":false})").value().scope, "company");
  EXPECT_EQ(stats(R"({"tenant_id":"t","indexed":false})").value().chunks, std::nullopt);
  // With personal_isolated set, the scope is renamed and the chunk count withheld, although the
  // body says 120.
  auto isolated = stats(R"({"tenant_id":"t","indexed":true,"chunks":120,"scope":"personal","personal_isolated":true})").value();
  EXPECT_EQ(isolated.chunks, std::nullopt);
  EXPECT_EQ(isolated.scope, "personal-isolated");
  // Without the isolation flag any scope but the exact word company is an error. The comparison is
  // case-sensitive, so 'Company' is refused too.
  EXPECT_EQ(stats(R"({"tenant_id":"t","indexed":true,"scope":"personal"})").error().display(),
            "runtime error: refusing to display non-company retrieval scope 'personal'");
  EXPECT_EQ(stats(R"({"tenant_id":"t","indexed":true,"scope":"Company"})").error().display(),
            "runtime error: refusing to display non-company retrieval scope 'Company'");
  EXPECT_EQ(stats(R"({"tenant_id":"t"})").error().display(),
            "runtime error: malformed retrieval-stats response: missing field `indexed`");
  // This body is not JSON, which shows that the status is judged before the body is parsed.
  EXPECT_EQ(parse_admin_stats(403, "whatever").error().display(), "runtime error: admin access required for retrieval stats");
  EXPECT_EQ(parse_admin_stats(500, "").error().display(), "runtime error: runtime returned status 500");
}

TEST(ScopeSummaryReader, Legs) {
  // Null legs are accepted as absent, and redactions names the ones held back from this member.
  auto member = parse_scope_summary(200, R"({"tenant_id":"t","authority":"member","stats":null,"recent_activity":null,
      "facts":{"fact_count":2,"has_personal_recovery":null},"redactions":["stats","recent_activity"]})")
                    .value();
  EXPECT_FALSE(member.stats);
  EXPECT_FALSE(member.recent_activity);
  EXPECT_EQ(member.redactions, (std::vector<std::string>{"stats", "recent_activity"}));
  ASSERT_TRUE(member.facts);
  // The facts leg carries no tenant_id of its own here and takes it from the enclosing summary.
  EXPECT_EQ(member.facts->tenant_id, "t");
  EXPECT_EQ(member.facts->inference_path_resolvable, std::nullopt);
  EXPECT_EQ(member.facts->corpus_at_floor, std::nullopt);
  EXPECT_TRUE(parse_scope_summary(200, R"({"tenant_id":"t","authority":"admin"})").value().redactions.empty());

  // brain_health is optional extra information: a leg of the wrong shape is dropped and the
  // summary still succeeds. A bad last_updated_at drops the whole leg, not just the date.
  struct Health { std::string leg; std::optional<PersonalBrainHealth> want; } health[] = {
      {R"({"state":"dormant"})", PersonalBrainHealth{"dormant", std::nullopt}},
      {R"({"state":"stale","last_updated_at":"2026-01-02T03:04:05Z"})", PersonalBrainHealth{"stale", "2026-01-02T03:04:05Z"}},
      {R"({"state":3})", std::nullopt},
      {R"("healthy")", std::nullopt},
      {R"({"state":"stale","last_updated_at":5})", std::nullopt},
  };
  for (const auto& h : health)
    EXPECT_EQ(parse_scope_summary(200, R"({"tenant_id":"t","authority":"member","brain_health":)" + h.leg + "}").value().brain_health,
              h.want)
        << h.leg;

  // The stats leg is strict, unlike brain_health: a refused scope inside it fails the whole
  // summary with the same text as the stats reader.
  EXPECT_EQ(parse_scope_summary(200, R"({"tenant_id":"t","authority":"admin","stats":{"tenant_id":"t","indexed":true,"scope":"x"}})")
                .error()
                .display(),
            "runtime error: refusing to display non-company retrieval scope 'x'");
  // Leaving redactions out gives an empty list, as checked above, but an explicit null is
  // malformed.
  for (auto bad : {R"({"authority":"admin"})", R"({"tenant_id":"t"})", R"({"tenant_id":"t","authority":"a","redactions":null})",
                   R"({"tenant_id":"t","authority":"a","authority":"b"})"})
    EXPECT_EQ(parse_scope_summary(200, bad).error().display().rfind("runtime error: malformed scope-summary response: ", 0), 0u)
        << bad;
}

TEST(ScopeSummaryReader, Refusals) {
  // Status and detail decide together. "team membership revoked" means access has ended under 401,
  // but is an ordinary denial under 403. The scope_access and personal_access results are codes
  // without the "runtime error: " prefix, so their exact spelling matters.
  struct Case { int status; std::string body, want; } cases[] = {
      {401, R"({"detail":"token revoked"})", "scope_access:v1:reconnect"},
      {403, R"({"detail":"operator or tenant-self bearer required for scope summary"})", "scope_access:v1:reconnect"},
      {403, R"({"detail":"team membership revoked"})", "runtime error: runtime denied scope summary access"},
      {401, R"({"detail":"team membership revoked"})", "personal_access:v1:access_ended"},
      {403, R"({"detail":"something else"})", "runtime error: runtime denied scope summary access"},
      {404, "", "runtime error: tenant not found"},
      {201, "{}", "runtime error: runtime returned status 201"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_scope_summary(static_cast<std::uint16_t>(c.status), c.body).error().display(), c.want) << c.body;
}

// ---- the summary command -----------------------------------------------------------------------------

class SummaryCommandTest : public FactsCommandTest {
 protected:
  // Used only by the asynchronous scope_summary, which testing::await drives; the blocking calls
  // do not take them.
  Pools pools{2, 4};
  // A destructor body runs before members and base classes are destroyed, so both pools stop while
  // the inherited world still exists.
  ~SummaryCommandTest() override {
    pools.tasks.shutdown();
    pools.blocking.shutdown();
  }
};

TEST_F(SummaryCommandTest, MemberAndAdminViews) {
  world.store_bearer(scope(), world.mint(scope(), "member", 7 * 86400));
  // The requested activity limit of 0 is raised to 1, as the recorded target below shows.
  auto member = scope_summary_blocking(scope(), 0).value();
  EXPECT_EQ(member.authority, "member");
  EXPECT_FALSE(member.stats);
  EXPECT_EQ(member.redactions, (std::vector<std::string>{"stats", "recent_activity"}));
  EXPECT_EQ(world.runtime->requests_to("/admin/scope-summary/" + scope()).back().target,
            "/admin/scope-summary/velmoria-dev?activity_limit=1");

  // Stored under the same scope, this bearer takes the place of the member's, so the same command
  // now returns the stats and activity.
  world.store_bearer(scope(), world.mint(scope(), "admin", 7 * 86400));
  // A limit of 500 is cut to 200, so together with the call above the accepted range runs from 1
  // to 200.
  auto admin = scope_summary_blocking(scope(), 500).value();
  EXPECT_EQ(admin.authority, "admin");
  ASSERT_TRUE(admin.stats);
  EXPECT_EQ(admin.stats->scope, "company");
  ASSERT_TRUE(admin.recent_activity);
  EXPECT_EQ(world.runtime->requests_to("/admin/scope-summary/" + scope()).back().target,
            "/admin/scope-summary/velmoria-dev?activity_limit=200");
}

TEST_F(SummaryCommandTest, RefusesBadIdsMissingBearersAndOtherWorkspaces) {
  for (std::string bad : {"a:b", "a.b", ""})
    EXPECT_EQ(testing::await(scope_summary(bad, 5), pools).error().display(), "runtime error: invalid tenant id") << bad;
  // This must come before the calls below that do send something: it proves that bad ids are
  // turned away without contacting the runtime.
  EXPECT_TRUE(world.runtime->requests().empty());
  // A missing bearer gives the reconnect code here, not the keychain text of the facts command.
  EXPECT_EQ(scope_summary_blocking("nobody", 5).error().display(), "scope_access:v1:reconnect");

  world.store_bearer(scope(), world.mint(scope(), "member", 7 * 86400));
  world.runtime->script({.method = "GET", .path = "/admin/scope-summary/" + scope(),
                         .body = R"({"tenant_id":"elsewhere","authority":"member","facts":{"has_personal_recovery":false}})"});
  EXPECT_EQ(scope_summary_blocking(scope(), 5).error().display(),
            "runtime error: the runtime answered for workspace elsewhere instead of velmoria-dev");
  // The scripted facts held a recovery flag, so an unset value shows that the mismatch was caught
  // before anything was recorded.
  EXPECT_EQ(world.index->load()->find(scope())->is_default_personal, std::nullopt);
}

TEST_F(SummaryCommandTest, ClassificationHints) {
  standin::add_membership(world.runtime->store(), {.user_id = world.seed().user_id, .tenant_id = "brain", .kind = "personal",
                                                   .role = "owner"});
  world.store_bearer("brain", world.mint("brain", "owner", 7 * 86400));
  ASSERT_TRUE(scope_summary_blocking("brain", 5));
  auto brain = *world.index->load()->find("brain");
  EXPECT_EQ(brain.requires_personal_credential, true);
  EXPECT_EQ(brain.is_default_personal, true);

  // A team scope: null recovery says "no credential needed"; the default-personal question goes to
  // the facts read, whose team tier settles it as not personal.
  world.store_bearer(scope(), world.mint(scope(), "member", 7 * 86400));
  // Clearing the log makes the final count cover this one summary call only: exactly one extra
  // facts read.
  world.runtime->clear_requests();
  ASSERT_TRUE(scope_summary_blocking(scope(), 5));
  auto team = *world.index->load()->find(scope());
  EXPECT_EQ(team.requires_personal_credential, false);
  EXPECT_EQ(team.is_default_personal, false);
  EXPECT_EQ(world.runtime->requests_to("/tenants/me").size(), 1u);
}

}  // namespace
}  // namespace velmoria::commands
