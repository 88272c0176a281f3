// Recording a slot that now holds a login, on the files alone: each way it fails (what the member
// is shown, what the log keeps, that nothing of the new account stays) and linked with attention
// when the health record cannot be updated.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/claude_accounts/claude_account_record.h"
#include "core/atomic_file.h"
#include "router_invoke/account_descriptors.h"
#include "support/app_home.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::commands::claude_accounts {
namespace {

namespace fs = std::filesystem;
using accounts::CLAUDE;
using Kind = RecordOutcome::Kind;

constexpr std::string_view kMember = "user_01RECORDER";
const std::string kVerifyFailed =
    "Velmoria could not verify the Claude account identity. The failed sign-in was cleaned up; start again.";
const std::string kRegistryFailed =
    "Velmoria could not safely record this account. The failed sign-in was cleaned up; start again.";

class RecordingAnAccount : public ::testing::Test {
 public:  // the case tables' steps call these
  fs::path slot(std::string_view id) { return CLAUDE.slot_dir(context_, id).value(); }
  fs::path registry_path() { return CLAUDE.registry_path(context_).value(); }
  fs::path health_path() { return CLAUDE.health_path(context_).value(); }

  static Json identity(std::optional<std::string> email, std::optional<std::string> uuid) {
    Json account = Json::object();
    if (email) account["emailAddress"] = *email;
    if (uuid) account["accountUuid"] = *uuid;
    return Json{{"oauthAccount", account}};
  }
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(write_file_atomic(file, text).has_value()) << file;
  }
  // The slot as `claude auth login` leaves it.
  fs::path signed_in(std::string_view id, std::optional<std::string> email, std::optional<std::string> uuid = {}) {
    const fs::path dir = slot(id);
    write(dir / ".claude.json", identity(std::move(email), std::move(uuid)).dump());
    return dir;
  }
  void ambient(std::optional<std::string> email, std::optional<std::string> uuid = {}) {
    write(home_.path() / ".claude.json", identity(std::move(email), std::move(uuid)).dump());
  }

  RecordOutcome record(std::string_view id, std::string_view label, const std::optional<fs::path>& dir,
                       std::string_view principal = kMember) {
    return finalize_from_slot(context_, id, label, dir, principal);
  }
  // A first account recorded as it should be, the registry bound to the member.
  void linked(std::string_view id, std::string_view label, std::optional<std::string> email,
              std::optional<std::string> uuid = {}) {
    auto outcome = record(id, label, signed_in(id, std::move(email), std::move(uuid)));
    ASSERT_EQ(outcome.kind, Kind::linked) << outcome.message;
  }
  std::vector<std::string> registry_ids() {
    auto loaded = accounts::CliAccountRegistry::load(registry_path(), CLAUDE.registry_noun);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().display());
    std::vector<std::string> ids;
    if (loaded)
      for (const auto& a : loaded->accounts) ids.push_back(a.id);
    return ids;
  }
  // The log lines that begin with `prefix`.
  std::vector<std::string> logged(std::string_view prefix) {
    std::vector<std::string> out;
    for (auto& line : log_.all())
      if (line.find(prefix) != std::string::npos) out.push_back(line);
    return out;
  }

  testing::TempDir home_{"velmoria-record"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
  testing::LogCapture log_;
};

TEST_F(RecordingAnAccount, TheFirstSlotSeatsTheOrdinaryLoginFirst) {
  ambient("me@home.test", "uuid-ambient");
  auto outcome = record("work", "Work", signed_in("work", "work@example.test", "uuid-work"));
  ASSERT_EQ(outcome.kind, Kind::linked) << outcome.message;
  ASSERT_TRUE(outcome.view);
  EXPECT_EQ(registry_ids(), (std::vector<std::string>{"default", "work"}));
}

struct VerificationCase {
  std::string name;
  std::function<std::optional<fs::path>(RecordingAnAccount&)> arrange;  // answers the slot to record
  std::string principal;
  std::string detail;  // the start of what the log keeps after "account verification failed: "
};

TEST_F(RecordingAnAccount, EachUnverifiableIdentityIsRefusedWithTheGenericMessage) {
  const std::vector<VerificationCase> cases = {
      {"no sign-in to own the accounts", [](auto& t) { return t.signed_in("work", "work@example.test"); }, "",
       "Machine subscription accounts require a current sign-in for this workspace."},
      {"the accounts belong to another member", [](auto& t) { return t.signed_in("work", "work@example.test"); },
       "user_01SOMEONEELSE", ""},
      {"the slot holds no login", [](auto& t) { return std::optional(t.slot("work")); }, std::string(kMember),
       "the signed-in slot exposes no live Claude account identity; nothing was recorded"},
      {"the slot's identity is unreadable",
       [](auto& t) {
         write(t.slot("work") / ".claude.json", "{not json");
         return std::optional(t.slot("work"));
       },
       std::string(kMember), "the signed-in slot's live Claude identity could not be read: "},
      {"another slot's identity is unreadable",
       [](auto& t) {
         write(t.slot("home") / ".claude.json", R"({"oauthAccount":7})");
         return t.signed_in("work", "work@example.test");
       },
       std::string(kMember), "could not verify the live identity for slot 'home': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh computer: the ordinary login, then one linked slot "home".
    fs::remove_all(home_.path());
    fs::create_directories(home_.path());
    ambient("me@home.test");
    linked("home", "Home", "home@example.test");
    log_.clear();
    auto outcome = record("work", "Work", c.arrange(*this), c.principal);
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.code, LoginFlowResponse::Code(LoginFailureCode::account_verification_failed));
    EXPECT_EQ(outcome.message, kVerifyFailed);
    EXPECT_FALSE(outcome.view);
    const auto lines = logged("claude_accounts: account verification failed: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("account verification failed: " + c.detail), std::string::npos) << lines[0];
    EXPECT_EQ(registry_ids(), (std::vector<std::string>{"default", "home"})) << "nothing of the new account stays";
  }
}

TEST_F(RecordingAnAccount, TheOrdinaryLoginMustBeReadableAndDifferentWhileNotYetSeated) {
  struct Case {
    std::string name;
    std::string ambient;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"unreadable", "[1,", "the ambient Default Claude identity could not be verified: "},
      {"the same account", identity("work@example.test", std::nullopt).dump(),
       "'work@example.test' is already linked as 'Default (~/.claude login)'. Linking the same account twice gives no "
       "failover. Sign into a different Max account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_.path());
    write(home_.path() / ".claude.json", c.ambient);
    log_.clear();
    auto outcome = record("work", "Work", signed_in("work", "work@example.test"));
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.code, LoginFlowResponse::Code(LoginFailureCode::account_verification_failed));
    EXPECT_EQ(outcome.message, kVerifyFailed);
    const auto lines = logged("claude_accounts: account verification failed: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.detail), std::string::npos) << lines[0];
    EXPECT_TRUE(registry_ids().empty()) << "not even the ordinary login is seated";
  }
  // Signing the ordinary login itself in again is no duplicate of itself.
  fs::remove_all(home_.path());
  ambient("me@home.test");
  auto outcome = record("default", "Default (~/.claude login)", std::nullopt);
  EXPECT_EQ(outcome.kind, Kind::linked) << outcome.message;
}

TEST_F(RecordingAnAccount, AnAccountLinkedInAnotherSlotIsADuplicateNamedByItsLabel) {
  struct Case {
    std::string name;
    std::optional<std::string> home_email, home_uuid, work_email, work_uuid;
    std::string shown;  // empty: not a duplicate
  };
  const std::vector<Case> cases = {
      {"same e-mail, no uuids", "a@example.test", std::nullopt, "a@example.test", std::nullopt, "a@example.test"},
      {"same uuid, the new slot without an e-mail", std::nullopt, "uuid-1", std::nullopt, "uuid-1", "this account"},
      {"equal e-mails, different uuids", "a@example.test", "uuid-1", "a@example.test", "uuid-2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_.path());
    ambient("me@home.test", "uuid-ambient");
    linked("home", "Home laptop", c.home_email, c.home_uuid);
    log_.clear();
    auto outcome = record("work", "Work", signed_in("work", c.work_email, c.work_uuid));
    if (c.shown.empty()) {
      EXPECT_EQ(outcome.kind, Kind::linked) << outcome.message;
      continue;
    }
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.code, LoginFlowResponse::Code(LoginFailureCode::duplicate_account));
    EXPECT_EQ(outcome.message, "'" + c.shown +
                                   "' is already linked as 'Home laptop'. Linking the same account twice gives no "
                                   "failover. Sign out in your browser (or use the account switcher) and link a "
                                   "DIFFERENT Max account.");
    EXPECT_TRUE(logged("claude_accounts:").empty()) << "a duplicate is the member's to fix, not logged";
    EXPECT_EQ(registry_ids(), (std::vector<std::string>{"default", "home"}));
  }
}

TEST_F(RecordingAnAccount, ARegistryThatCannotBeLockedOrReadRecordsNothing) {
  struct Case {
    std::string name;
    std::function<void(RecordingAnAccount&)> arrange;
  };
  const std::vector<Case> cases = {
      {"unreadable registry", [](auto& t) { write(t.registry_path(), "{\"accounts\": 3}"); }},
      {"its lock cannot be taken",
       [](auto& t) {
         fs::create_directories(t.registry_path().parent_path());
         fs::create_directories(fs::path(t.registry_path().string() + ".lock"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_.path());
    ambient("me@home.test");
    c.arrange(*this);
    log_.clear();
    auto outcome = record("work", "Work", signed_in("work", "work@example.test"));
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.code, LoginFlowResponse::Code(LoginFailureCode::registry_update_failed));
    EXPECT_EQ(outcome.message, kRegistryFailed);
    EXPECT_EQ(logged("claude_accounts: registry finalize failed: ").size(), 1u);
  }
}

TEST_F(RecordingAnAccount, AHealthRecordThatCannotBeUpdatedLeavesTheAccountLinkedWithAttention) {
  ambient("me@home.test");
  fs::create_directories(fs::path(health_path().string() + ".lock"));
  auto outcome = record("work", "Work", signed_in("work", "work@example.test"));
  EXPECT_EQ(outcome.kind, Kind::linked_needs_attention);
  EXPECT_EQ(outcome.code, LoginFlowResponse::Code(LoginAttentionCode::routing_activation_failed));
  EXPECT_EQ(outcome.message,
            "The account is linked, but Velmoria could not confirm routing health. Refresh this account from Connect.");
  ASSERT_TRUE(outcome.view);
  EXPECT_EQ(logged("claude_accounts: linked account routing activation failed: ").size(), 1u);
  EXPECT_EQ(registry_ids(), (std::vector<std::string>{"default", "work"}));
}

}  // namespace
}  // namespace velmoria::commands::claude_accounts
