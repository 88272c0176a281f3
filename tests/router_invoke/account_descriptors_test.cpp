/*
 * Runs the Claude and Codex account descriptors and the registry functions around them against
 * real files in a temporary home. The descriptors turn the environment into paths, build a child
 * environment and read the sign-in files; loading and transactions then compare that live identity
 * with the saved registry. A difference is saved, audited and kept as pending until acknowledged,
 * while an unreadable registry is reported and left as it is. Tests that need files build a World,
 * and the registry tests read the file back to see what was really stored.
 */
#include "router_invoke/account_descriptors.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audit/audit_store.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/channel.h"
#include "core/text/base64.h"
#include "support/app_home.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A private home with an environment and a context over it. The context holds the same environment
// object as env, so a later env->set is seen by calls through the context; the members depend on
// each other in declaration order.
struct World {
  TempDir home{"velmoria-accounts"};
  std::shared_ptr<MapEnvironment> env = testing::home_environment(home.path());
  Context context{env, std::make_shared<SystemClock>()};

  fs::path registry() const { return *CLAUDE.registry_path(context); }
  // Makes the parent folder first, so that the write has a place to go. A fatal assertion here
  // ends just this helper, not the test that called it.
  void write(const fs::path& p, std::string_view text) const {
    ASSERT_TRUE(ensure_private_folder(p.parent_path()).has_value());
    ASSERT_TRUE(write_file_atomic(p, text).has_value());
  }
  fs::path slot(std::string_view id) const { return *CLAUDE.prepare_slot_dir(context, id); }
  // The doubled braces are fmt's escape for a single one. E-mail and uuid go in unescaped, so they
  // must not contain quotes or backslashes.
  void sign_in(const fs::path& dir, std::string_view email, std::string_view uuid) const {
    write(dir / ".claude.json", fmt::format(R"({{"oauthAccount": {{"emailAddress": "{}", "accountUuid": "{}"}}}})", email, uuid));
  }
};

// The mask drops the file type, so the result compares directly with 0700. The check is non-fatal
// because a fatal one cannot be used in a function that returns a value.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(AccountDescriptors, PathsFollowTheOverridesAndTheRecordedHomeWithoutHOME) {
  World w;
  fs::path root = *resolve_member_config_folder(w.context);
  EXPECT_EQ(w.registry(), root / "claude_max_accounts.json");
  EXPECT_EQ(*CODEX.registry_path(w.context), root / "codex_accounts.json");
  EXPECT_EQ(*CLAUDE.health_path(w.context), root / "claude_account_health.json");
  EXPECT_EQ(*CODEX.slot_dir(w.context, "s1"), root / "codex-accounts" / "s1");

  w.env->set("VELMORIA_CLAUDE_ACCOUNTS_PATH", "");
  EXPECT_EQ(w.registry(), root / "claude_max_accounts.json");
  w.env->set("VELMORIA_CLAUDE_ACCOUNTS_PATH", "/elsewhere/reg.json");
  EXPECT_EQ(w.registry(), fs::path("/elsewhere/reg.json"));
  // The byte 0xff cannot occur in UTF-8, and an override that is not valid text is passed over
  // rather than used.
  w.env->set("VELMORIA_CLAUDE_ACCOUNTS_PATH", "/bad/\xff.json");
  EXPECT_EQ(w.registry(), root / "claude_max_accounts.json");
  w.env->set("VELMORIA_CODEX_ACCOUNTS_DIR", "/slots");
  EXPECT_EQ(*CODEX.slot_dir(w.context, "s1"), fs::path("/slots/s1"));
  w.env->set("VELMORIA_CODEX_ACCOUNT_HEALTH_PATH", "/h.json");
  EXPECT_EQ(*CODEX.health_path(w.context), fs::path("/h.json"));

  // Without $HOME (or with an empty one) the root is under the home the user database records,
  // never under a shared folder. Only the paths are asked for: nothing is read there.
  struct passwd entry {};
  // getpwuid_r returns 0 even when the user has no entry and then leaves this null, so both are
  // checked. The strings of the entry live in buffer, which has to last as long as pw_dir is used.
  struct passwd* found = nullptr;
  char buffer[4096];
  ASSERT_EQ(::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found), 0);
  ASSERT_NE(found, nullptr);
  const fs::path recorded = fs::path(found->pw_dir) / ".config" / channel::tagged("velmoria", channel::suffix());
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto homeless = std::make_shared<MapEnvironment>();
    if (home) homeless->set("HOME", *home);
    Context nowhere(homeless, std::make_shared<SystemClock>());
    EXPECT_EQ(member_home_folder(nowhere), fs::path(found->pw_dir));
    EXPECT_EQ(*resolve_member_config_folder(nowhere), recorded);
    EXPECT_EQ(*CLAUDE.registry_path(nowhere), recorded / "claude_max_accounts.json");
    EXPECT_EQ(*CODEX.slot_dir(nowhere, "a"), recorded / "codex-accounts" / "a");
  }
}

TEST(AccountDescriptors, SlotFoldersArePrivateAndAWiderOneIsNarrowed) {
  World w;
  fs::path dir = w.slot("s1");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir.parent_path()), 0700u);
  EXPECT_EQ(mode_of(dir.parent_path().parent_path()), 0700u);
  // Loosens the mode by hand; preparing the same slot again must return the same path and bring it
  // back to 0700.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(w.slot("s1"), dir);
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(AccountDescriptors, ChildEnvironmentIsConfinedToTheSlot) {
  std::vector<std::string> base = {"PATH=/bin", "CLAUDE_CONFIG_DIR=/inherited", "ANTHROPIC_API_KEY=k",
                                   "CLAUDE_CODE_OAUTH_TOKEN=t", "OPENAI_API_KEY=o", "HOME=/h"};
  // The inherited CLAUDE_CONFIG_DIR is removed and the slot's own appended at the end, so the
  // child does not see two. OPENAI_API_KEY belongs to the other provider and stays.
  EXPECT_EQ(CLAUDE.isolated_env(base, fs::path("/slot")),
            (std::vector<std::string>{"PATH=/bin", "OPENAI_API_KEY=o", "HOME=/h", "CLAUDE_CONFIG_DIR=/slot"}));
  // The ambient account keeps an inherited folder but still loses the key and the token.
  EXPECT_EQ(CLAUDE.isolated_env(base, std::nullopt),
            (std::vector<std::string>{"PATH=/bin", "CLAUDE_CONFIG_DIR=/inherited", "OPENAI_API_KEY=o", "HOME=/h"}));
  EXPECT_EQ(CODEX.isolated_env({"CODEX_ACCESS_TOKEN=x", "CODEX_HOME=/old"}, fs::path("/c")),
            (std::vector<std::string>{"CODEX_HOME=/c"}));
  // The pairs hold text, so a path byte that is not UTF-8 turns into the replacement character
  // U+FFFD, the three bytes EF BF BD.
  auto pairs = CODEX.account_env_pairs(fs::path("/c/\xff"));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, "CODEX_HOME");
  EXPECT_EQ(pairs[0].second, "/c/\xEF\xBF\xBD");
}

// Header and signature are filler: the claim is read from the middle segment, and the tests below
// get their e-mail without a valid signature.
std::string jwt(std::string_view payload) {
  return "h." + text::base64url_encode(payload, text::Base64Padding::without) + ".sig";
}

TEST(AccountDescriptors, IdentityFilesReadAsKnownSignedOutOrUnreadable) {
  using S = LiveIdentity::State;
  struct Case {
    const char* name;
    const ProviderDescriptor* provider;
    std::optional<std::string> text;  // none: no file
    S state;
    std::optional<std::string> email, uuid;
    std::string message;  // unreadable: expected tail
  };
  // JWT segments carry no padding, so a padded one must give no e-mail. The payload has 16 bytes,
  // one more than a multiple of three, so its encoding ends in two = signs; the assertion below
  // keeps the row meaningful if the text is changed.
  std::string padded = "h." + text::base64url_encode(R"({"email":"pp@x"})", text::Base64Padding::with) + ".s";
  ASSERT_NE(padded.find('='), std::string::npos);
  // A missing file and null or empty values mean signed out, while a wrong type makes the file
  // unreadable, so damage is not taken for a logout. In the row that is not JSON, the first bad
  // character is the s at column 18, after the 17 characters of the quoted name, its colon and a
  // space; the message gives the place and not the text. The padded Codex token costs just the
  // e-mail: account_id is enough for a known identity.
  std::vector<Case> cases = {
      {"no file", &CLAUDE, std::nullopt, S::signed_out, {}, {}, ""},
      {"claude signed in", &CLAUDE, R"({"oauthAccount": {"emailAddress": "a@x", "accountUuid": "u1"}})", S::known, "a@x", "u1", ""},
      {"oauthAccount null", &CLAUDE, R"({"oauthAccount": null})", S::signed_out, {}, {}, ""},
      {"empty e-mail only", &CLAUDE, R"({"oauthAccount": {"emailAddress": ""}})", S::signed_out, {}, {}, ""},
      {"uuid a number", &CLAUDE, R"({"oauthAccount": {"accountUuid": 5}})", S::unreadable, {}, {},
       "has an invalid identity shape: oauthAccount.accountUuid is neither null nor a string"},
      {"e-mail a list", &CLAUDE, R"({"oauthAccount": {"emailAddress": []}})", S::unreadable, {}, {},
       "has an invalid identity shape: oauthAccount.emailAddress is neither null nor a string"},
      {"account a string", &CLAUDE, R"({"oauthAccount": "x"})", S::unreadable, {}, {},
       "has an invalid identity shape: oauthAccount is neither null nor an object"},
      {"top-level list", &CLAUDE, R"([])", S::unreadable, {}, {},
       "has an invalid identity shape: top-level .claude.json value is not an object"},
      {"not JSON, token not quoted", &CLAUDE, "{\"oauthAccount\": sk-secret-token}", S::unreadable, {}, {},
       "is not valid JSON: syntax error at line 1 column 18"},
      {"codex signed in", &CODEX, R"({"tokens": {"account_id": "acc", "id_token": ")" + jwt(R"({"email":"c@x"})") + R"("}})",
       S::known, "c@x", "acc", ""},
      {"codex padded token", &CODEX, R"({"tokens": {"account_id": "acc", "id_token": ")" + padded + R"("}})", S::known,
       std::nullopt, "acc", ""},
      {"codex no tokens", &CODEX, R"({"tokens": null})", S::signed_out, {}, {}, ""},
      {"codex tokens a list", &CODEX, R"({"tokens": []})", S::unreadable, {}, {},
       "has an invalid identity shape: tokens is neither null nor an object"},
      {"codex id_token a number", &CODEX, R"({"tokens": {"id_token": 1}})", S::unreadable, {}, {},
       "has an invalid identity shape: tokens.id_token is neither null nor a string"},
      {"codex top-level string", &CODEX, R"("x")", S::unreadable, {}, {},
       "has an invalid identity shape: top-level auth.json value is not an object"},
  };
  World w;
  for (const auto& c : cases) {
    fs::path dir = w.home / "slots" / c.name;
    fs::create_directories(dir);
    fs::path file = dir / std::string(c.provider->identity_file);
    if (c.text) w.write(file, *c.text);
    LiveIdentity live = c.provider->resolve_live_identity(w.context, dir);
    EXPECT_EQ(live.state, c.state) << c.name;
    EXPECT_EQ(live.email, c.email) << c.name;
    EXPECT_EQ(live.account_uuid, c.uuid) << c.name;
    if (c.state == S::unreadable) {
      EXPECT_EQ(live.message, file.string() + " " + c.message) << c.name;
      EXPECT_EQ(live.message.find("secret"), std::string::npos) << c.name;
    }
  }
  // The ambient login is read from the home folder; without one it is unreadable.
  w.write(w.home / ".codex" / "auth.json", R"({"tokens": {"account_id": "amb"}})");
  // No slot folder means the ambient login. The file has no id_token, and account_id is still
  // read.
  EXPECT_EQ(CODEX.resolve_live_identity(w.context, std::nullopt).account_uuid, "amb");
}

TEST(AccountDescriptors, EmailClaimNeverFails) {
  struct Case {
    std::string token;
    std::optional<std::string> email;
  };
  // Whatever is wrong with the token, the result is no e-mail rather than an error. The signature
  // segment is optional, as the last row shows, and an empty or non-string claim counts as none.
  std::vector<Case> cases = {
      {jwt(R"({"email":"a@x"})"), "a@x"},
      {jwt(R"({"email":""})"), std::nullopt},
      {jwt(R"({"email":3})"), std::nullopt},
      {jwt(R"([1])"), std::nullopt},
      {jwt("not json"), std::nullopt},
      {"h.!!!.s", std::nullopt},
      {"no-dots", std::nullopt},
      {"", std::nullopt},
      {"h." + text::base64url_encode(R"({"email":"pp@x"})", text::Base64Padding::with) + ".s", std::nullopt},
      {"h." + text::base64url_encode(R"({"email":"two-seg@x"})", text::Base64Padding::without), "two-seg@x"},
  };
  for (const auto& c : cases) EXPECT_EQ(email_claim_from_jwt(c.token), c.email) << c.token;
}

TEST(AccountDescriptors, CheapLivenessReadsFilesOnly) {
  using L = ProviderDescriptor::Liveness;
  struct Case {
    const char* name;
    bool identity;
    std::optional<std::string> credentials;
    std::optional<L> expected;  // none: failure
  };
  // Where credentials exist they outweigh the identity file: an empty refresh token needs a login
  // despite a signed-in identity, and both tokens count as linked without one. Credentials that
  // cannot be parsed still count as present, so the row with garbage is linked.
  std::vector<Case> cases = {
      {"identity, no credentials", true, std::nullopt, L::linked},
      {"no identity, no credentials", false, std::nullopt, L::needs_login},
      {"both tokens", false, R"({"claudeAiOauth": {"accessToken": "a", "refreshToken": "r"}})", L::linked},
      {"empty refresh token", true, R"({"claudeAiOauth": {"accessToken": "a", "refreshToken": ""}})", L::needs_login},
      {"not JSON counts as present", false, "garbage", L::linked},
      {"no oauth object", false, R"({"other": 1})", L::linked},
  };
  World w;
  int n = 0;
  for (const auto& c : cases) {
    fs::path dir = w.slot("s" + std::to_string(n++));
    if (c.identity) w.sign_in(dir, "a@x", "u");
    if (c.credentials) w.write(dir / ".credentials.json", *c.credentials);
    auto result = CLAUDE.cheap_liveness(w.context, dir);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(*result, *c.expected) << c.name;
  }
  fs::path broken = w.slot("broken");
  // With no credentials the identity file decides, and a cut-off one is a failure and not
  // needs_login.
  w.write(broken / ".claude.json", "{");
  EXPECT_FALSE(CLAUDE.cheap_liveness(w.context, broken).has_value());
  fs::path codex = w.home / "codex-slot";
  w.write(codex / "auth.json", R"({"tokens": {"account_id": "x"}})");
  EXPECT_EQ(*CODEX.cheap_liveness(w.context, codex), L::linked);
}

TEST(AccountDescriptors, ReconciledLoadHealsDriftsOnceAndLeavesACorruptRegistryInPlace) {
  World w;
  fs::path a = w.slot("a");
  w.sign_in(a, "a@x", "ua");
  CliAccountRegistry r;
  // Account a is recorded just as it is signed in; b has a recorded e-mail but an empty slot,
  // which makes it the one drift.
  r.accounts = {CliAccount{"a", "A", a, "a@x", "ua"}, CliAccount{"b", "B", w.slot("b"), "b@x", std::nullopt}};
  ASSERT_TRUE(r.save(w.registry(), "Claude").has_value());
  // b is signed out now: one drift, healed and saved; the next load writes nothing.
  auto first = load_default(CLAUDE, w.context);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_EQ(first->drifts.size(), 1u);
  EXPECT_EQ(first->drifts[0].notice(), "b login changed: b@x \u2192 (not signed in)");
  EXPECT_EQ(first->registry.get("b")->email, std::nullopt);
  // One audit row for the drift, with the was and now identities.
  auto store = audit::AuditStore::open(audit::audit_db_path(w.context).value());
  ASSERT_TRUE(store.has_value());
  auto rows = store->list_since_rowid(0);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->rows.size(), 1u);
  const audit::AuditEntry& row = rows->rows[0].second;
  EXPECT_EQ(row.action_type, audit::ActionType::ClaudeAccountChange);
  EXPECT_EQ(row.source_workflow, "claude_accounts:identity_drift");
  EXPECT_EQ(row.payload.dump(), R"({"action":"identity_drift","id":"b","now_account_uuid":null,"now_email":null,)"
                                R"("provider":"claude","was_account_uuid":null,"was_email":"b@x"})");
  EXPECT_FALSE(row.user_confirmed);
  // Contents and modification time are both kept, because a rewrite with equal bytes would show
  // only in the time.
  std::string saved = *read_file(w.registry());
  auto mtime = fs::last_write_time(w.registry());
  auto second = load_default(CLAUDE, w.context);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->drifts.empty());
  // The drift is no longer reported as new but stays pending in the registry until it is
  // acknowledged.
  EXPECT_EQ(second->registry.pending_identity_drifts.size(), 1u);
  EXPECT_EQ(*read_file(w.registry()), saved);
  EXPECT_EQ(fs::last_write_time(w.registry()), mtime);
  EXPECT_EQ(store->list_since_rowid(0)->rows.size(), 1u);

  // A malformed identity is an issue, not a drift.
  w.write(a / ".claude.json", "{oops");
  auto third = load_default(CLAUDE, w.context);
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->drifts.empty());
  ASSERT_EQ(third->issues.size(), 1u);
  EXPECT_EQ(third->issues[0].id, "a");

  testing::LogCapture log;
  // A repeated accounts member is enough to make the registry unreadable, though each of the two
  // is valid by itself. The log capture starts before the load so that its line is caught.
  w.write(w.registry(), R"({"accounts": [], "accounts": []})");
  auto corrupt = load_default(CLAUDE, w.context);
  ASSERT_FALSE(corrupt.has_value());
  EXPECT_EQ(*read_file(w.registry()), R"({"accounts": [], "accounts": []})");
  EXPECT_TRUE(log.contains("claude_accounts: account registry " + w.registry().string()));
  // Would empty the registry if its result were saved; the unchanged bytes afterwards show that
  // nothing was written over the unreadable file.
  TransactionBody body = [](CliAccountRegistry& reg, const LiveIdentitySnapshot&) -> Expected<TransactionOutcome, AccountError> {
    reg.accounts.clear();
    return TransactionOutcome{true};
  };
  EXPECT_FALSE(transact_registry(CLAUDE, w.context, body).has_value());
  EXPECT_EQ(*read_file(w.registry()), R"({"accounts": [], "accounts": []})");
}

TEST(AccountDescriptors, TransactionKeepsHealedIdentitiesWhenTheEditFails) {
  World w;
  fs::path a = w.slot("a");
  w.sign_in(a, "new@x", "u2");
  CliAccountRegistry r;
  // The record is behind the live sign-in, so the transaction has something to heal besides the
  // edit.
  r.accounts = {CliAccount{"a", "A", a, "old@x", "u1"}};
  ASSERT_TRUE(r.save(w.registry(), "Claude").has_value());
  TransactionBody failing = [](CliAccountRegistry& reg, const LiveIdentitySnapshot&) -> Expected<TransactionOutcome, AccountError> {
    // The edit is made before the error is returned, so the label read back as A proves that
    // changes by a failed body are thrown away while the healed identity is kept.
    reg.accounts[0].label = "half an edit";
    return std::unexpected(AccountError::invalid_data("edit refused"));
  };
  auto result = transact_registry(CLAUDE, w.context, failing);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "edit refused");
  auto stored = *CliAccountRegistry::load(w.registry(), "Claude");
  EXPECT_EQ(stored.accounts[0].email, "new@x");
  EXPECT_EQ(stored.accounts[0].label, "A");
  EXPECT_EQ(stored.pending_identity_drifts.size(), 1u);

  TransactionBody reorder_noop = [](CliAccountRegistry& reg, const LiveIdentitySnapshot&) -> Expected<TransactionOutcome, AccountError> {
    // This succeeds and is saved, so the drift kept through the failed edit is gone from the file
    // afterwards.
    reg.acknowledge_identity_drift("a");
    return TransactionOutcome{true};
  };
  ASSERT_TRUE(transact_registry(CLAUDE, w.context, reorder_noop).has_value());
  EXPECT_TRUE(CliAccountRegistry::load(w.registry(), "Claude")->pending_identity_drifts.empty());
}

TEST(AccountDescriptors, OwnerIsBoundOnceAndAnotherSignInIsRefused) {
  World w;
  auto owner = *MachinePrincipalOwner::for_workos_user("user-1");
  auto other = *MachinePrincipalOwner::for_workos_user("user-2");
  // No registry exists yet: binding creates it with the owner, revision 0 and one grant entry for
  // the default account.
  ASSERT_TRUE(bind_default_grants(CLAUDE, w.context, owner).has_value());
  auto stored = *CliAccountRegistry::load(w.registry(), "Claude");
  EXPECT_EQ(stored.owner_principal, owner.primary);
  EXPECT_EQ(stored.grant_revision, 0u);
  EXPECT_EQ(stored.account_grants, (std::map<std::string, Grant>{{"default", std::nullopt}}));
  // Kept to show that resolving again for the same owner, and refusing another one, leaves the
  // file byte for byte as it was.
  std::string bytes = *read_file(w.registry());
  ASSERT_TRUE(resolve_owner_at(w.registry(), owner, "Claude").has_value());
  EXPECT_EQ(*read_file(w.registry()), bytes);
  auto refused = resolve_owner_at(w.registry(), other, "Claude");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, BindOwnerError::Kind::different_owner);
  auto refused_default = bind_default_grants(CLAUDE, w.context, other);
  ASSERT_FALSE(refused_default.has_value());
  EXPECT_EQ(refused_default.error().kind, BindOwnerError::Kind::different_owner);
  EXPECT_EQ(*read_file(w.registry()), bytes);

  // An unreadable registry gives an io error rather than passing for one without an owner;
  // otherwise a new binding could overwrite what the file still holds.
  w.write(w.registry(), "not json");
  testing::LogCapture log;
  auto unreadable = resolve_owner_at(w.registry(), owner, "Claude");
  EXPECT_TRUE(log.contains("claude_accounts: account registry " + w.registry().string() + " is unreadable"));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, BindOwnerError::Kind::io);
  EXPECT_EQ(*read_file(w.registry()), "not json");
}

}  // namespace
}  // namespace velmoria::accounts
