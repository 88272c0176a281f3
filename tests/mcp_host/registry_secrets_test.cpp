/*
 * Checks how a server's environment values are split into keychain changes, applied, undone,
 * resolved and scrubbed. A plan is computed first from the submitted values and the names already
 * stored, without touching a keychain; applying it then writes and deletes items, and the result
 * can undo that work later. The tests share one in-memory store between the code under test and
 * the assertions, so they see what a failed or undone plan really left behind. Failures are
 * injected into that store after the starting values are in place.
 */
#include <gtest/gtest.h>

#include "auth/keyring.h"
#include "mcp_host/secrets.h"
#include "runtime/token_store.h"

namespace velmoria::mcp_host {
namespace {

struct SecretsWorld {
  // Declared before the keyring, which is built from it. Keeping the pointer lets a test inject
  // failures into the very store the keyring uses.
  std::shared_ptr<auth::MemorySecretStore> store = std::make_shared<auth::MemorySecretStore>();
  auth::Keyring keyring{store};
  // A failed read is recorded as a test failure and also returns nullopt, so an expected nullopt
  // passes only when the item is truly absent.
  std::optional<std::string> value(std::string_view server, std::string_view name) {
    auto read = auth::get_mcp_secret(keyring, server, name);
    EXPECT_TRUE(read);
    return read ? *read : std::nullopt;
  }
};

TEST(RegistrySecrets, PlanStoresKeepsAndDeletes) {
  // NEW and B carry values and are stored, B replacing its old one. KEEP is blank but already
  // known, so it stays; DROP_EMPTY is blank and unknown, so it vanishes. GONE is known but no
  // longer submitted, so it is deleted.
  auto plan = plan_env_changes({{"NEW", "v"}, {"KEEP", ""}, {"DROP_EMPTY", ""}, {"B", "x"}}, {"KEEP", "GONE", "B"});
  EXPECT_EQ(plan.to_store, (std::vector<std::pair<std::string, std::string>>{{"B", "x"}, {"NEW", "v"}}));
  EXPECT_EQ(plan.kept, std::vector<std::string>{"KEEP"});
  EXPECT_EQ(plan.to_delete, std::vector<std::string>{"GONE"});
  EXPECT_EQ(plan.final_keys(), (std::vector<std::string>{"B", "KEEP", "NEW"}));
}

TEST(RegistrySecrets, UndoPutsEveryTouchedItemBack) {
  SecretsWorld w;
  ASSERT_TRUE(auth::store_mcp_secret(w.keyring, "srv", "OLD", "old-value"));
  ASSERT_TRUE(auth::store_mcp_secret(w.keyring, "srv", "GONE", "gone-value"));
  // One plan covers the three things undo must reverse: OLD is overwritten, GONE is deleted and
  // FRESH is created.
  auto plan = plan_env_changes({{"OLD", "replaced"}, {"FRESH", "f"}}, {"OLD", "GONE"});
  auto applied = apply_plan(w.keyring, "srv", plan);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(w.value("srv", "OLD"), "replaced");
  EXPECT_EQ(w.value("srv", "GONE"), std::nullopt);
  // The registry write failed: the old row must run with its old secrets.
  ASSERT_TRUE(applied->undo(w.keyring));
  EXPECT_EQ(w.value("srv", "OLD"), "old-value");
  EXPECT_EQ(w.value("srv", "GONE"), "gone-value");
  EXPECT_EQ(w.value("srv", "FRESH"), std::nullopt);
}

TEST(RegistrySecrets, KeychainFailureMidPlanIsReportedAndRolledBack) {
  SecretsWorld w;
  ASSERT_TRUE(auth::store_mcp_secret(w.keyring, "srv", "A", "a0"));
  w.store->fail_writes(1, auth::BackendCode::Other);
  auto failed = apply_plan(w.keyring, "srv", plan_env_changes({{"A", "a1"}}, {"A"}));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("mcp secret keychain error: ")) << failed.error();
  EXPECT_EQ(w.value("srv", "A"), "a0");

  // A failure on the second item puts the first one back.
  auto plan = plan_env_changes({{"A", "a2"}, {"B", "b"}}, {"A"});
  // Sets the starting value again; that this write succeeds also shows the single injected failure
  // is used up.
  ASSERT_TRUE(auth::store_mcp_secret(w.keyring, "srv", "A", "a0"));
  // Passes everything to the shared store except the second write. A is stored first and B fails;
  // because only write number 2 fails, the later write that puts a0 back can get through.
  struct FailSecond : auth::SecretStore {
    std::shared_ptr<auth::MemorySecretStore> inner;
    int writes = 0;
    Expected<std::optional<std::string>, auth::BackendError> read(std::string_view s, std::string_view a) override {
      return inner->read(s, a);
    }
    Expected<void, auth::BackendError> write(std::string_view s, std::string_view a, std::string_view v) override {
      if (++writes == 2) return std::unexpected(auth::BackendError::of(auth::BackendCode::Other));
      return inner->write(s, a, v);
    }
    Expected<void, auth::BackendError> erase(std::string_view s, std::string_view a) override { return inner->erase(s, a); }
  };
  auto second = std::make_shared<FailSecond>();
  second->inner = w.store;
  // A second keyring over the same items, so w.value still reads what this one left.
  auth::Keyring failing(second);
  ASSERT_FALSE(apply_plan(failing, "srv", plan));
  EXPECT_EQ(w.value("srv", "A"), "a0");
  EXPECT_EQ(w.value("srv", "B"), std::nullopt);
}

TEST(RegistrySecrets, AKeyringThatCannotBeReachedReadsAsItsOneSentenceOnEveryReadAndWrite) {
  const std::string backend = "mcp secret keychain error: keychain backend error";
  struct Case {
    auth::BackendCode code;
    std::string answer;
  } cases[] = {
      // Stopped: no keyring at all is never the backend's bare words.
      {auth::BackendCode::NoService, std::string(runtime::kKeyringUnavailable)},
      {auth::BackendCode::NoKeyring, std::string(runtime::kKeyringUnavailable)},
      // Let through: a keyring that answers and refuses keeps the keychain error of its own.
      {auth::BackendCode::NeedsUnlock, backend},
      {auth::BackendCode::AccessDenied, backend},
      {auth::BackendCode::Other, backend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    SecretsWorld w;
    ASSERT_TRUE(auth::store_mcp_secret(w.keyring, "srv", "OLD", "o"));
    // Applied while the store still works, so there is a real change for undo to attempt once
    // everything fails.
    auto applied = apply_plan(w.keyring, "srv", plan_env_changes({{"OLD", "n"}}, {"OLD"}));
    ASSERT_TRUE(applied);
    w.store->fail_everything(c.code);
    auto stored = apply_plan(w.keyring, "srv", plan_env_changes({{"NEW", "v"}}, {}));  // a read, then a write
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), c.answer);
    auto deleted = apply_plan(w.keyring, "srv", plan_env_changes({}, {"OLD"}));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), c.answer);
    auto scrubbed = scrub_secrets(w.keyring, "srv", {"OLD"});
    ASSERT_FALSE(scrubbed);
    EXPECT_EQ(scrubbed.error(), c.answer);
    auto undone = applied->undo(w.keyring);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error(), c.answer);
    // Only the write fails: the plan's own write answers the same way.
    w.store->fail_everything(std::nullopt);
    // Reads work again here, so the error has to come from the write itself and not from the read
    // before it.
    w.store->fail_writes(1, c.code);
    auto written = apply_plan(w.keyring, "srv", plan_env_changes({{"NEW", "v"}}, {}));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.answer);
  }
}

TEST(RegistrySecrets, ResolveLeavesOutMissingAndUnreadableValues) {
  SecretsWorld w;
  ASSERT_TRUE(auth::store_mcp_secret(w.keyring, "srv", "HERE", "h"));
  // A name with no stored item is left out of the map and does not fail the whole lookup.
  auto env = resolve_secrets(w.keyring, "srv", {"HERE", "MISSING"});
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"HERE", "h"}}));
  // Scrubbing a name that has no item still succeeds.
  ASSERT_TRUE(scrub_secrets(w.keyring, "srv", {"HERE", "MISSING"}));
  EXPECT_EQ(w.value("srv", "HERE"), std::nullopt);
}

}  // namespace
}  // namespace velmoria::mcp_host
