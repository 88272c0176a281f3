// The machine-subscription gate inside a whole back end: the keyring's sessions, the identity
// provider and the runtime stand-ins, the tenants index and the linked-account registry are real;
// only the clock is fake. Mints are counted by the runtime's membership checks they make.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "audit/audit_store.h"
#include "auth/boot_restore.h"
#include "auth/scope_bridge.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/tenants_index.h"
#include "core/text/base64.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/decision.h"
#include "router_invoke/machine_gate.h"
#include "standins/idp/idp_standin.h"
#include "standins/runtime/routes_tenants.h"
#include "support/backend_world.h"
#include "support/machine_sign_in.h"
#include "support/audit_log.h"

namespace velmoria::router_invoke {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMembershipsPath = "/auth/memberships";
const std::string kSlug = "velmoria-dev";  // the stand-in's seed workspace; its seed member is an admin
const std::string kMember = "user_01VELMORIADEV";

// Started ahead of the back end so its address is in the environment from the first moment.
struct IdpFirst {
  // Held as a base class rather than a member, because bases are built before members and in the
  // order listed. The environment callback passed to BackendWorld reads this pointer while
  // BackendWorld is still being constructed.
  std::unique_ptr<standin::idp::IdpStandin> idp = standin::idp::IdpStandin::start().value();
};

// IdpFirst has to stay ahead of BackendWorld in this list. It is also destroyed after it, so the
// back end never outlives the identity provider whose address it holds.
class GateWorld : protected IdpFirst, public testing::BackendWorld {
 protected:
  GateWorld()
      : BackendWorld([this](const std::filesystem::path&, MapEnvironment& env) {
          env.set("VELMORIA_IDP_URL", idp->base_url());
          env.set("WORKOS_CLIENT_ID", idp->client_id());
        }) {
    // The boot restore may set the active session; let it finish before the test sets its own.
    if (auto* restore = app().state<auth::BootSessionRestore>()) restore->wait();
  }

  AppHandle& app() { return backend_->app(); }

  // Unix seconds on the fake clock. Session expiries are built from this value, so they stay
  // consistent with the time the back end sees after clock_->advance(). The optional is
  // dereferenced unchecked, which needs a fake clock that has a Unix time.
  std::int64_t fake_now() const { return static_cast<std::int64_t>(*auth::unix_seconds(context_)); }

  static std::string access_token(std::string_view sub) { return testing::standin_access_token(sub); }

  // `lifetime` is in seconds from the fake now and may be negative: -10 makes a session that has
  // already expired. The default of 7200 is well beyond the 600-second cap on a capability, so by
  // default the cap decides the deadline and not the session.
  void sign_in_team(const std::string& user, std::int64_t lifetime = 7200, const std::string& slug = kSlug) {
    testing::sign_in_team(app(), slug, user, fake_now(), lifetime);
  }
  // An ASSERT in a void helper leaves only the helper, so after a failed store the calling test
  // still runs on and its later expectations fail as well.
  void sign_in_personal(const std::string& tenant, const std::string& sub) {
    auth::PersonalSessionRecord record{access_token(sub), "refresh-" + sub,
                                       static_cast<std::uint64_t>(fake_now() + 7200), sub, sub};
    ASSERT_TRUE(auth::store_personal_session(tenant, record).has_value());
  }
  void member_of(const std::string& user, const std::string& tenant) {
    standin::add_membership(standin_->store(), {.user_id = user, .tenant_id = tenant, .org_id = "org_01VELMORIADEV"});
  }

  // Unset and false are different values here: an unset is_default_personal leaves the decision to
  // requires_personal_credential, while false settles it.
  struct Row {
    std::optional<bool> is_default_personal;
    std::optional<bool> requires_personal_credential;
  };
  // Index rows of `tenant`, in order (several rows of one id are kept as they are).
  void index_rows(const std::string& tenant, const std::vector<Row>& rows) {
    // Rows are appended without looking for an existing id, which is what makes two rows of one
    // tenant possible. index_row goes through an upsert instead and suits tests that need a single
    // row.
    ASSERT_TRUE(auth::tenants_index()
                    ->update([&](auth::IndexFile& file) {
                      for (const auto& r : rows) {
                        auth::TenantRow row;
                        row.tenant_id = tenant;
                        row.label = tenant;
                        row.created_at = "2026-01-01T00:00:00Z";
                        row.is_default_personal = r.is_default_personal;
                        row.requires_personal_credential = r.requires_personal_credential;
                        file.tenants.push_back(std::move(row));
                      }
                      return true;
                    })
                    .has_value());
  }
  // One row of `tenant` (the back end may already have made it).
  void index_row(const std::string& tenant) {
    ASSERT_TRUE(auth::tenants_index()->upsert_inner(tenant, auth::LabelUpdate::keep_existing(tenant), false).has_value());
  }

  std::size_t mints() const { return standin_->requests_to(kMembershipsPath).size(); }

  // An authorizer answers with no value when the call is allowed and with a sentence when it is
  // refused. Turning the empty answer into a word lets both outcomes be compared as strings and
  // read plainly in a failure message.
  static std::string sentence(const std::optional<std::string>& denial) { return denial.value_or("allowed"); }
};

// ---- capability deadline -----------------------------------------------------------------------------

TEST_F(GateWorld, CapabilityLivesAtMostTenMinutesAndNeverPastTheSession) {
  struct Case {
    std::int64_t expires_in;
    std::optional<std::chrono::seconds> lifetime;  // none: the sign-in denial
  };
  // The lifetime is the smaller of the session's remaining seconds and 600: 599 stays 599, while
  // 601 and 7200 both become 600. Nothing remaining, or less, gives a refusal instead of a
  // deadline that has already passed.
  const std::vector<Case> cases{{30, 30s}, {1, 1s}, {599, 599s}, {600, 600s}, {601, 600s},
                                {7200, 600s}, {0, std::nullopt}, {-5, std::nullopt}};
  for (const auto& c : cases) {
    // The expiry goes in as Unix seconds and the deadline comes back on the steady clock, so the
    // lifetime is measured against steady_now() and a later change of the wall clock cannot
    // stretch it.
    auto deadline = capability_deadline(context_, fake_now() + c.expires_in);
    if (!c.lifetime) {
      ASSERT_FALSE(deadline.has_value()) << c.expires_in;
      EXPECT_EQ(deadline.error(), kSignInDenial);
      continue;
    }
    ASSERT_TRUE(deadline.has_value()) << c.expires_in;
    EXPECT_EQ(*deadline - clock_->steady_now(), *c.lifetime) << c.expires_in;
  }
}

TEST(CapabilityDeadline, AClockBeforeTheEpochCountsTheWholeExpiry) {
  // At 100 seconds before the epoch a plain subtraction would give 45 - (-100) = 145 seconds. The
  // expected 45 shows that the current time is taken as 0 in this case, and for the same reason an
  // expiry of 0 leaves nothing and is refused.
  auto clock = std::make_shared<FakeClock>(std::chrono::system_clock::time_point(-100s));
  Context context(std::make_shared<MapEnvironment>(), clock);
  auto deadline = capability_deadline(context, 45);
  ASSERT_TRUE(deadline.has_value());
  EXPECT_EQ(*deadline - clock->steady_now(), 45s);
  EXPECT_FALSE(capability_deadline(context, 0).has_value());
}

// ---- the run authorizer ------------------------------------------------------------------------------

TEST_F(GateWorld, ABlankTenantIsRefusedWithoutTouchingAnySession) {
  // The row and the valid session are there so that the tenant is the only thing left to refuse.
  // Without them the scope denial could have come from a missing row.
  index_row(kSlug);
  sign_in_team(kMember);
  for (const std::optional<std::string>& tenant : {std::optional<std::string>("   "), std::optional<std::string>()}) {
    for (bool company : {false, true}) {
      // Each authorizer is called twice to show that the refusal is stable and that the second
      // call does not go on to look at a session. Spaces alone and no tenant are treated alike,
      // whichever subscription the run uses.
      auto authorizer = machine_subscription_authorizer_for_run(app(), tenant, company);
      EXPECT_EQ(sentence(authorizer()), kScopeDenial);
      EXPECT_EQ(sentence(authorizer()), kScopeDenial);
    }
  }
  EXPECT_EQ(mints(), 0u);
  EXPECT_TRUE(idp->requests().empty());
}

// A personal-first authorizer keeps its capability until the deadline, while a company one proves
// membership again on every call, even with no time in between. The deadline itself is already too
// late: a wait of 599 seconds reuses, 600 mints again.
TEST_F(GateWorld, CapabilityReuseAndReminting) {
  struct Case {
    std::string name;
    bool company;
    std::vector<std::chrono::seconds> waits;  // before each call after the first
    std::size_t mints;
  };
  // In the last case the first mint at 0 is good until 600. The call at 601 mints a capability
  // good until 1201, and the call at 1202 mints the third.
  const std::vector<Case> cases{
      {"personal-first, a few seconds apart", false, {5s}, 1},
      {"company, a few seconds apart", true, {5s}, 2},
      {"company, three calls at once", true, {0s, 0s}, 3},
      {"personal-first, just before the deadline", false, {599s}, 1},
      {"personal-first, at the deadline", false, {600s}, 2},
      {"personal-first, twice past two deadlines", false, {601s, 601s}, 3},
  };
  index_row(kSlug);
  // The cases move the shared clock by 2411 seconds in all. A seven-day session outlasts that, so
  // the 600-second cap sets each deadline and no case meets an expired sign-in.
  sign_in_team(kMember, 7 * 24 * 3600);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count restarts for each case, but the clock does not go back. The new authorizer below
    // begins without a capability, so its first call accounts for one mint in every case.
    standin_->clear_requests();
    auto authorizer = machine_subscription_authorizer_for_run(app(), kSlug, c.company);
    EXPECT_EQ(sentence(authorizer()), "allowed");
    for (auto wait : c.waits) {
      clock_->advance(wait);
      EXPECT_EQ(sentence(authorizer()), "allowed");
    }
    EXPECT_EQ(mints(), c.mints);
  }
}

TEST_F(GateWorld, APersonalSessionIsPreferredUnlessTheRunUsesACompanySubscription) {
  // Both sessions belong to the same person, so the outcome is "allowed" either way and only the
  // membership count tells which one was used: 0 for the personal session, 1 for the team session.
  index_row(kSlug);
  sign_in_team(kMember);
  sign_in_personal(kSlug, kMember);
  // Personal-first proves the personal sign-in without asking the runtime about the team.
  auto personal = machine_subscription_authorizer_for_run(app(), kSlug, false);
  EXPECT_EQ(sentence(personal()), "allowed");
  EXPECT_EQ(mints(), 0u);
  auto company = machine_subscription_authorizer_for_run(app(), kSlug, true);
  EXPECT_EQ(sentence(company()), "allowed");
  EXPECT_EQ(mints(), 1u);

  // The padded tenant still finds the user, so the lookup trims. Both sessions are then removed,
  // because either one left behind could still name a signed-in user.
  EXPECT_EQ(signed_in_user_id(app(), " " + kSlug + " "), kMember);
  ASSERT_TRUE(auth::delete_personal_session(kSlug).has_value());
  app().state<auth::ActiveWorkOSSession>()->set(std::nullopt);
  EXPECT_EQ(signed_in_user_id(app(), kSlug), std::nullopt);
}

// The clock stands still in this test, so the capability from the first call is well within its
// ten minutes when the second call is made. The refusal must therefore come from comparing the
// current sign-in with the one the run started with, before the capability is reused.
TEST_F(GateWorld, AnotherSignInDuringTheRunIsRefusedEvenWithAValidCapability) {
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Case> cases{
      {"another member on the same workspace", [this] { sign_in_team("user_other"); }},
      {"a personal sign-in for the tenant", [this] { sign_in_personal(kSlug, "personal_sub"); }},
      {"signed out", [this] { app().state<auth::ActiveWorkOSSession>()->set(std::nullopt); }},
  };
  index_row(kSlug);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case leaves a personal session behind, and without this the third would start as
    // personal_sub instead of the team member. The delete must also succeed when there is nothing
    // to delete, as in the first round.
    ASSERT_TRUE(auth::delete_personal_session(kSlug).has_value());
    sign_in_team(kMember);
    auto authorizer = machine_subscription_authorizer_for_run(app(), kSlug, false);
    EXPECT_EQ(sentence(authorizer()), "allowed");
    c.change();
    EXPECT_EQ(sentence(authorizer()), kSignInDenial);
  }
}

TEST_F(GateWorld, NobodySignedInOrNoScopeIsRefused) {
  // Signed in and a member, but the workspace has no row in this computer's index.
  member_of(kMember, "elsewhere");
  sign_in_team(kMember);
  EXPECT_EQ(sentence(machine_subscription_authorizer_for_run(app(), "elsewhere", false)()), kScopeDenial);
  // A run started while nobody was signed in stays refused after a sign-in.
  index_row(kSlug);
  app().state<auth::ActiveWorkOSSession>()->set(std::nullopt);
  auto started_signed_out = machine_subscription_authorizer_for_run(app(), kSlug, false);
  EXPECT_EQ(sentence(started_signed_out()), kSignInDenial);
  sign_in_team(kMember);
  EXPECT_EQ(sentence(started_signed_out()), kSignInDenial);
  // Same tenant, same session and same moment as the refused call above. Only the time at which
  // the authorizer was made differs, so the principal is fixed at creation and not at the first
  // call.
  EXPECT_EQ(sentence(machine_subscription_authorizer_for_run(app(), kSlug, false)()), "allowed");
  // A session already past its expiry proves nothing.
  sign_in_team(kMember, -10);
  EXPECT_EQ(sentence(machine_subscription_authorizer_for_run(app(), kSlug, true)()), kSignInDenial);
}

TEST_F(GateWorld, ATeamSessionWithoutMembershipGetsTheSentenceOfTheTenantsRow) {
  using R = Row;
  struct Case {
    std::string name;
    std::vector<Row> rows;
    bool signed_in;
    std::string_view sentence;
  };
  // The reconnect sentence needs exactly one row for the tenant. In that row is_default_personal
  // decides when it is set, and the credential flag counts only when it is not: {false, true}
  // gives the sign-in sentence, {unset, true} the reconnect one. Two identical personal rows are
  // ambiguous and fall back to the sign-in sentence.
  const std::vector<Case> cases{
    {"no row", {}, true, kSignInDenial},
    {"default personal", {R{true, std::nullopt}}, true, kPersonalReconnect},
    {"requires a personal credential", {R{std::nullopt, true}}, true, kPersonalReconnect},
    {"not default personal wins over the credential flag", {R{false, true}}, true, kSignInDenial},
    {"a team row", {R{false, false}}, true, kSignInDenial},
    {"two rows of the tenant", {R{true, std::nullopt}, R{true, std::nullopt}}, true, kSignInDenial},
    {"no team session at all", {R{true, std::nullopt}}, false, kPersonalReconnect},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index keeps the rows of earlier cases, so each case needs its own tenant id. A reused id
    // would collect several rows and turn every later case into the duplicate one.
    const std::string tenant = "personal-" + std::to_string(n++);  // the member belongs to none of these
    index_rows(tenant, c.rows);
    if (c.signed_in) sign_in_team(kMember);
    else app().state<auth::ActiveWorkOSSession>()->set(std::nullopt);
    // The capability is minted directly, without an authorizer. Through an authorizer a tenant
    // with no row is refused for its scope, so the "no row" case would not reach the sentence
    // tested here.
    auto minted = mint_machine_principal_capability(app(), tenant, false);
    ASSERT_FALSE(minted.has_value());
    EXPECT_EQ(minted.error(), c.sentence);
  }
}

TEST_F(GateWorld, TheLinkedAccountsBelongToTheFirstPersonProven) {
  index_row(kSlug);
  // The second user is a real member of the workspace, so proving the principal succeeds and only
  // the owner recorded for the linked accounts can refuse.
  member_of("user_second", kSlug);
  sign_in_team(kMember);
  EXPECT_EQ(sentence(machine_subscription_authorizer_for_run(app(), kSlug, false)()), "allowed");
  sign_in_team("user_second");
  auto second = machine_subscription_authorizer_for_run(app(), kSlug, false);
  EXPECT_EQ(sentence(second()), kOwnerMismatch);
  // The first person again.
  sign_in_team(kMember);
  // The refused attempt in between did not take over ownership: the recorded owner is still the
  // first person, who is allowed again with a new authorizer.
  EXPECT_EQ(sentence(machine_subscription_authorizer_for_run(app(), kSlug, false)()), "allowed");

  // The braces around the write below close the stream, so the broken text is on disk before the
  // next authorizer reads the registry. The person and the session are still the right ones, which
  // leaves the unreadable file as the only cause.
  auto registry = accounts::CLAUDE.registry_path(context_);
  ASSERT_TRUE(registry.has_value());
  { std::ofstream(*registry, std::ios::trunc) << "{ not json"; }
  EXPECT_EQ(sentence(machine_subscription_authorizer_for_run(app(), kSlug, false)()), kRegistryUnreadable);
}

// ---- account control -----------------------------------------------------------------------------------

TEST_F(GateWorld, ControlProvesThePrincipalOncePerTenantAndChecksTheExpectedOne) {
  index_row(kSlug);
  sign_in_team(kMember);
  const MachinePrincipal me = TeamPrincipal{kSlug, kMember};

  // The leading space is trimmed before the capability is stored and before the principal is
  // built. That is why the result equals `me`, and why the next call with the plain tenant finds
  // the same capability.
  auto proven = authorize_machine_subscription_control(app(), " " + kSlug);
  ASSERT_TRUE(proven.has_value()) << proven.error();
  EXPECT_EQ(*proven, me);
  EXPECT_EQ(authorize_machine_subscription_control(app(), kSlug, me), me);
  EXPECT_EQ(mints(), 1u);  // the second call reused the tenant's capability

  struct Case {
    std::string name;
    std::string tenant;
    MachinePrincipalFingerprint expected;
    std::string_view sentence;
  };
  // The kind of principal is part of the comparison: a personal principal with the same tenant and
  // user id does not match a team one. None of these refusals asks the runtime again, so the count
  // after the loop is still 1.
  const std::vector<Case> cases{
      {"another expected member", kSlug, TeamPrincipal{kSlug, "user_other"}, kSignInDenial},
      {"an expected personal principal", kSlug, PersonalPrincipal{kSlug, kMember}, kSignInDenial},
      {"blank tenant", "  ", std::nullopt, kScopeDenial},
      {"tenant without a row", "elsewhere", std::nullopt, kScopeDenial},
  };
  for (const auto& c : cases) {
    auto refused = authorize_machine_subscription_control(app(), c.tenant, c.expected);
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error(), c.sentence) << c.name;
  }
  EXPECT_EQ(mints(), 1u);

  // Past the capability's deadline it is proven again.
  clock_->advance(600s);
  EXPECT_EQ(authorize_machine_subscription_control(app(), kSlug), me);
  EXPECT_EQ(mints(), 2u);
  // A sign-in as someone else after the proof: the caller's expected principal no longer holds.
  member_of("user_second", kSlug);
  // The new user has been made a member first. A missing membership would give the same sign-in
  // sentence, and the test could not tell it from a mismatch with the expected principal.
  sign_in_team("user_second");
  auto changed = authorize_machine_subscription_control(app(), kSlug, me);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), kSignInDenial);
}

TEST(MachineGate, RegistryErrorsBecomeTheirSentences) {
  accounts::BindOwnerError io{accounts::BindOwnerError::Kind::io, {}};
  accounts::BindOwnerError other{accounts::BindOwnerError::Kind::different_owner, {}};
  EXPECT_EQ(machine_subscription_registry_denial(io), kRegistryUnreadable);
  EXPECT_EQ(machine_subscription_registry_denial(other), kOwnerMismatch);
}

TEST(MachineGate, CacheKeepsOneEntryPerTrimmedTenant) {
  // What entry() returns is compared directly, so equality means both callers hold the same entry.
  // If padding made a second key, one tenant could have two capabilities side by side and be
  // proven more often than needed.
  MachineSubscriptionAuthorizationCache cache;
  auto a = cache.entry("acme");
  EXPECT_EQ(cache.entry(" acme\t"), a);
  EXPECT_NE(cache.entry("other"), a);
}

// ---- a refused route -----------------------------------------------------------------------------------

TEST_F(GateWorld, ARefusedRouteWritesOneAuditRowAndAnswersTheSentence) {
  std::mutex mutex;
  int driver_calls = 0;
  DriverTable drivers;
  // The driver answers successfully whenever it is reached, so driver_calls shows whether a
  // refusal came before it. It must stay at 0 through both refusals and be 1 after the served
  // call.
  drivers.add("claude-max", [&](const AttemptCall&) -> Expected<DriverOutcome, IpcError> {
    std::lock_guard lock(mutex);
    ++driver_calls;
    DriverOutcome outcome;
    ProviderResponse answer;
    answer.text = "served";
    answer.model = "sonnet";
    outcome.result = answer;
    return outcome;
  });
  RouteServices services{context_, drivers, [] { return std::vector<router::Preset>{}; },
                         [](std::string_view tenant) -> Expected<EffectiveGovernance, runtime::RuntimeError> {
                           EffectiveGovernance governance;
                           governance.tenant_id = std::string(tenant);
                           governance.routing_policy = "default";
                           return governance;
                         },
                         [](const std::optional<std::string>& tenant) { return machine_subscription_access(tenant); }};
  // A missing path, a directory in its place and a log that does not open all give an empty list.
  // An empty result therefore does not prove that nothing was written, and the expectations below
  // name the exact rows instead.
  auto outcomes = [&] {
    std::vector<std::string> out;
    auto path = velmoria::testing::settled_audit_log(context_);
    if (!path || std::filesystem::is_directory(*path)) return out;
    auto store = audit::AuditStore::open(*path);
    if (!store) return out;
    (void)store->scan_raw([&](const audit::RawRowView& row) {
      if (row.action_type == "router_invoke") out.push_back(Json::parse(row.payload_text).at("outcome").get<std::string>());
      return true;
    });
    return out;
  };

  index_row(kSlug);
  RouterInvokeRequest request;
  request.tenant_id = kSlug;
  request.provider_override = "claude-max";
  request.user = "hello";

  // Nobody signed in: the authorizer refuses before the driver runs.
  auto refused = route_text_authorized(services, request, machine_subscription_authorizer_for_run(app(), kSlug, false));
  ASSERT_FALSE(refused.has_value());
  // The principal refusal carries text ahead of its sentence, hence ends_with. The scope refusal
  // further down is compared whole, because there the message is the sentence itself.
  EXPECT_TRUE(refused.error().without_kind_prefix().ends_with(kSignInDenial)) << refused.error().display();
  EXPECT_EQ(outcomes(), std::vector<std::string>{"err:machine_subscription_principal_denied"});

  // A workspace outside this computer's index is refused by scope.
  RouterInvokeRequest elsewhere = request;
  elsewhere.tenant_id = "elsewhere";
  auto scoped = route_text_authorized(services, elsewhere, machine_subscription_authorizer_for_run(app(), "elsewhere", false));
  ASSERT_FALSE(scoped.has_value());
  EXPECT_EQ(scoped.error().without_kind_prefix(), kScopeDenial);
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"err:machine_subscription_principal_denied",
                                                  "err:machine_subscription_scope_denied"}));

  // Signed in: the same route is served.
  sign_in_team(kMember);
  // A new authorizer is needed here: the one made before the sign-in has no principal and would go
  // on refusing.
  auto served = route_text_authorized(services, request, machine_subscription_authorizer_for_run(app(), kSlug, false));
  ASSERT_TRUE(served.has_value()) << served.error().display();
  EXPECT_EQ(served->text, "served");
  EXPECT_EQ(driver_calls, 1);

  // An audit log that cannot be written changes nothing in the answer.
  auto path = audit::audit_db_path(context_);
  ASSERT_TRUE(path.has_value());
  // The file has to go first, because a directory cannot be created over it. With a directory at
  // that path the database cannot be opened, and the sign-out that follows makes the route produce
  // a refusal it would normally record.
  std::filesystem::remove(*path);
  std::filesystem::create_directory(*path);
  app().state<auth::ActiveWorkOSSession>()->set(std::nullopt);
  auto unrecorded = route_text_authorized(services, request, machine_subscription_authorizer_for_run(app(), kSlug, false));
  ASSERT_FALSE(unrecorded.has_value());
  EXPECT_TRUE(unrecorded.error().without_kind_prefix().ends_with(kSignInDenial));
  EXPECT_EQ(driver_calls, 1);
}

}  // namespace
}  // namespace velmoria::router_invoke
