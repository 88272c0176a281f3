// Restoring the active session at start-up, and the two waits on that thread.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "auth/active_tenant.h"
#include "auth/boot_restore.h"
#include "auth/sign_out.h"
#include "sign_in_fixture.h"

namespace velmoria::auth {
namespace {

using namespace testing;

// Checks which stored session start-up makes active, how the thread doing that work can be waited
// for, and how sign-out behaves around it. The first tests call restore_boot_session directly on a
// fixture index and keyring. The next ones give BootSessionRestore a closure gated by a promise,
// so the test decides when the background work ends and can look at wait and wait_timeout on
// either side of that moment. The sign-out tests put the same pieces into an AppHandle and check
// order: the restore ends before sign-out finishes, and the call consumer stops before the
// organisation is dropped.
SessionRecord team_session() { return SessionRecord{"a", "r", "u", "e", "org_1", 1, std::nullopt}; }
PersonalSessionRecord personal_session() { return PersonalSessionRecord{"a", "r", 1, "u", ""}; }

void add_rows(TenantsIndex& index, std::initializer_list<const char*> ids) {
  // A failed ASSERT_TRUE returns from this helper alone; the calling test carries on with the rows
  // added so far.
  for (const char* id : ids) ASSERT_TRUE(index.upsert_inner(id, LabelUpdate::keep_existing(id), true));
}

TEST(BootRestore, TheFirstTenantInByteOrderWithATeamSessionBecomesActive) {
  SignInWorld world(false);
  // The ids go in out of order, so insertion order cannot pass for byte order. Sorted they are
  // alpha, beta, zeta: alpha has just a personal session, which leaves beta as the first with a
  // team session.
  add_rows(world.index(), {"zeta", "beta", "alpha"});
  ASSERT_TRUE(store_session("zeta", team_session()));
  ASSERT_TRUE(store_session("beta", team_session()));
  ASSERT_TRUE(store_personal_session("alpha", personal_session()));
  ActiveWorkOSSession session;
  ActiveTenant tenant(tenants_index());
  restore_boot_session(world.index(), session, &tenant);
  EXPECT_EQ(session.get(), "beta");
  EXPECT_EQ(tenant.get(), std::nullopt) << "a team session wins; the personal pass does not run";
}

TEST(BootRestore, APersonalSessionActivatesItsTenantOnlyWhenNoneIsActive) {
  SignInWorld world(false);
  add_rows(world.index(), {"brain-2", "brain-1", "plain"});
  // The later id is stored first, so picking brain-1 shows that the personal pass also goes by id
  // and not by the order of storing.
  ASSERT_TRUE(store_personal_session("brain-2", personal_session()));
  ASSERT_TRUE(store_personal_session("brain-1", personal_session()));
  ActiveWorkOSSession session;
  ActiveTenant tenant(tenants_index());
  restore_boot_session(world.index(), session, &tenant);
  EXPECT_EQ(session.get(), std::nullopt);
  EXPECT_EQ(tenant.get(), "brain-1");
  EXPECT_FALSE(world.index().load()->active_tenant_id) << "restored in memory only";

  // The session is still empty here, so the personal pass is reached again; this time the tenant
  // already set stops it from taking brain-1.
  ActiveTenant chosen(tenants_index());
  chosen.set(std::string("plain"));
  restore_boot_session(world.index(), session, &chosen);
  EXPECT_EQ(chosen.get(), "plain");
}

TEST(BootRestore, AnUnreadableIndexOrKeyringRestoresNothing) {
  SignInWorld world(false);
  add_rows(world.index(), {"acme"});
  ASSERT_TRUE(store_session("acme", team_session()));
  // The index stays readable while keyring reads fail, so the one id is found and then skipped.
  world.secrets().fail_everything(BackendCode::NeedsUnlock);
  ActiveWorkOSSession session;
  restore_boot_session(world.index(), session, nullptr);
  EXPECT_EQ(session.get(), std::nullopt) << "an id whose read fails is skipped";

  world.secrets().fail_everything(std::nullopt);
  // The keyring answers again, which leaves the broken JSON as the sole reason for restoring
  // nothing. The temporary stream closes at the end of this statement, so the text is written out
  // before the restore reads it.
  std::ofstream(world.index().file_path().value()) << "{{";
  restore_boot_session(world.index(), session, nullptr);
  EXPECT_EQ(session.get(), std::nullopt);
}

TEST(BootRestoreWaits, ABoundedWaitGivesUpAtItsDeadlineAndSucceedsOnceTheRestoreEnds) {
  std::promise<void> release;
  // A shared_future can be copied into the closure; a plain future would make the closure
  // move-only.
  std::shared_future<void> released = release.get_future().share();
  BootSessionRestore restore([released] { released.wait(); });
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(restore.wait_timeout(150ms));
  auto waited = std::chrono::steady_clock::now() - started;
  // The wait has to last its full 150 ms and may overrun by less than 200 ms, so a result between
  // 150 and 350 ms passes.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 150ms + 200ms);
  release.set_value();
  EXPECT_TRUE(restore.wait_timeout(5s));
  started = std::chrono::steady_clock::now();
  EXPECT_TRUE(restore.wait_timeout(5s));
  restore.wait();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 50ms) << "after a join, both waits answer at once";
}

TEST(BootRestoreWaits, AFailedRestoreIsLoggedOnceAndReadsAsFinished) {
  LogCapture logs;
  // The exception must end inside the background thread: one that escaped a thread function would
  // terminate the process. Two waits follow, so a log written by each wait would be counted twice.
  BootSessionRestore restore([] { throw std::runtime_error("keyring exploded"); });
  restore.wait();
  EXPECT_TRUE(restore.wait_timeout(1s));
  std::size_t lines = 0;
  for (const auto& line : logs.all())
    if (line.starts_with("[boot-session-restore] background restore thread panicked: keyring exploded -- ")) ++lines;
  EXPECT_EQ(lines, 1u);
}

TEST(BootRestoreWaits, ATimedWaitDoesNotQueueBehindAJoiningWait) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  BootSessionRestore restore([released] { released.wait(); });
  auto joiner = std::async(std::launch::async, [&] { restore.wait(); });
  // The gate opens only after this call returns. If the timed wait queued behind the joiner,
  // neither could finish and the test would hang.
  EXPECT_FALSE(restore.wait_timeout(100ms));
  release.set_value();
  joiner.get();
  EXPECT_TRUE(restore.wait_timeout(1s));
}

}  // namespace
}  // namespace velmoria::auth

namespace velmoria::auth {
namespace {

// Sign-out waits for the boot restore however long it takes: a session the restore makes active
// while sign-out runs is signed out with the rest, never left active afterwards.
TEST(SignOutWait, SignOutWaitsForASlowBootRestoreAndSignsOutWhatItRestored) {
  testing::SignInWorld world;
  Pools pools(1, 1);
  AppHandle app(world.context(), pools, nullptr);
  auto active = std::make_shared<ActiveWorkOSSession>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Both captures are copies, so the closure shares ownership of the session holder and the gate.
  app.manage(std::make_shared<BootSessionRestore>([released, active] {
    released.wait();
    active->set(std::string("acme"));  // what the restore finds in the keyring
  }));
  app.manage(active);
  // The session is stored while the restore is still held at its gate, so it is in the keyring
  // before anything is made active.
  ASSERT_TRUE(store_session("acme", team_session()));

  // sign_out blocks until the gate opens, and this thread opens it, so the call has to run on
  // another one.
  auto out = std::async(std::launch::async, [&] { return sign_out(app); });
  // Longer than the bounded wait other commands use: sign-out still waits.
  EXPECT_EQ(out.wait_for(kBootRestoreWait + 500ms), std::future_status::timeout)
      << "sign-out goes on only after the restore";
  release.set_value();
  ASSERT_EQ(out.wait_for(10s), std::future_status::ready);
  auto done = out.get();
  // The streamed text is evaluated only when the expectation fails, so error() is not touched on a
  // success.
  EXPECT_TRUE(done) << done.error().display();
  EXPECT_EQ(active->get(), std::nullopt);
  EXPECT_EQ(get_session("acme").value(), std::nullopt);
  pools.tasks.shutdown();
  pools.blocking.shutdown();
}

// The local call consumer is stopped while the remembered organisation is still there, and the
// organisation is forgotten after it.
TEST(SignOutOrder, TheCallConsumerStopsBeforeTheRememberedOrganisationIsForgotten) {
  testing::SignInWorld world;
  Pools pools(1, 1);
  AppHandle app(world.context(), pools, nullptr);
  app.manage(std::make_shared<ActiveWorkOSSession>());
  ASSERT_TRUE(tenants_index()->set_last_org(std::string("org_remembered")));
  std::vector<std::optional<std::string>> org_when_stopped;
  // The callback reads the index at the moment it runs and adds one entry per call. Comparing with
  // a one-element vector therefore checks both the value seen and that it ran exactly once.
  auto done = sign_out(app, [&] { org_when_stopped.push_back(tenants_index()->load().value().last_workos_org_id); });
  EXPECT_TRUE(done) << done.error().display();
  EXPECT_EQ(org_when_stopped, (std::vector<std::optional<std::string>>{std::string("org_remembered")}));
  EXPECT_EQ(tenants_index()->load().value().last_workos_org_id, std::nullopt);
  pools.tasks.shutdown();
  pools.blocking.shutdown();
}

}  // namespace
}  // namespace velmoria::auth
