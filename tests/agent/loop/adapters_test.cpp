// The router-backed model driver and the audit logger's rows.
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

#include "agent/loop/adapters.h"
#include "audit/audit_store.h"
#include "audit/chain.h"
#include "audit/wal_sync_counter.h"
#include "core/text/sha256.h"
#include "support/log_capture.h"
#include "support/named_secrets.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

using router_invoke::RouterInvokeRequest;
using router_invoke::RouterInvokeResponse;

TEST(RouterModelDriver, SendsTheRunSettingsAndStripsTheErrorKind) {
  RouterInvokeRequest settings;
  settings.tenant_id = "t1";
  settings.model_override = "sonnet";
  settings.max_tokens = 800;
  std::vector<RouterInvokeRequest> seen;
  bool refuse = false;
  std::optional<std::string> finish = "max_tokens";
  RouterModelDriver driver(settings, [&](const RouterInvokeRequest& request) -> Expected<RouterInvokeResponse, IpcError> {
    seen.push_back(request);
    if (refuse) return std::unexpected(IpcError::runtime("this workspace keeps its data in the EU"));
    return RouterInvokeResponse{"reply", "anthropic", "claude-x", 5, true, finish};
  });
  const auto reply = driver.complete("sys", "usr");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "reply");
  EXPECT_EQ(reply->model, "claude-x");
  EXPECT_EQ(reply->provider, "anthropic");
  EXPECT_TRUE(reply->used_fallback);
  // The loop tells a reply cut at the output limit from a whole one by the reason carried here.
  EXPECT_EQ(reply->finish_reason, "max_tokens");
  finish.reset();
  EXPECT_EQ(driver.complete("sys", "usr")->finish_reason, std::nullopt);
  seen.pop_back();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].system, "sys");
  EXPECT_EQ(seen[0].user, "usr");
  EXPECT_EQ(seen[0].tenant_id, "t1");
  EXPECT_EQ(seen[0].max_tokens, 800u);
  refuse = true;
  EXPECT_EQ(driver.complete("s", "u"), std::unexpected(std::string("this workspace keeps its data in the EU")));

  const std::pair<std::optional<std::string>, std::uint64_t> budgets[] = {
      {"opus", 168000}, {"haiku", 168000}, {"sonnet", 168000}, {"claude-sonnet", 96000}, {std::nullopt, 96000}};
  for (const auto& [model, budget] : budgets) {
    RouterInvokeRequest s;
    s.model_override = model;
    EXPECT_EQ(RouterModelDriver(s, nullptr).context_budget_tokens(), budget) << model.value_or("none");
  }
}

struct Row {
  std::string source;
  Json payload;
  bool confirmed;
};

TEST(AuditLogger, RowsAndConfirmation) {
  std::vector<Row> rows;
  bool fail = false;
  AuditLogger logger([&](audit::ActionType action, std::string source, const Json& payload,
                         bool confirmed) -> Expected<void, std::string> {
    EXPECT_EQ(action, audit::ActionType::AgentToolCall);
    if (fail) return std::unexpected(std::string("database is locked"));
    rows.push_back({std::move(source), payload, confirmed});
    return {};
  });
  struct Case {
    ActionRecord record;
    bool confirmed;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt, "read_file", R"({"path":"a"})", GateDecision::allow, true, false}, false},
      {{"allowed: the user approved this one call to `write_file`.", std::nullopt, "write_file", "{}",
        GateDecision::allow, std::nullopt, true},
       true},
      {{"refused: the user declined `bash`.", std::nullopt, "bash", "{}", GateDecision::deny, false, true}, false},
      {{"hard-block", HardBlockClass::CloudMetadata, "bash", "{}", GateDecision::deny, false, false}, false},
  };
  for (const auto& c : cases) ASSERT_TRUE(logger.log(c.record));
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].confirmed, cases[i].confirmed) << i;
  EXPECT_EQ(rows[0].source, "agent_run:read_file");
  EXPECT_EQ(rows[0].payload.dump(),
            R"({"decision":"Allow","input":"{\"path\":\"a\"}","ok":true,"policy":null,"reason":null,"tool":"read_file","trust_class":null})");
  EXPECT_TRUE(rows[1].payload["ok"].is_null());
  EXPECT_EQ(rows[3].payload["trust_class"], "cloud_metadata");

  logger.set_run_policy(AgentPolicy{CapabilityMode::ask, CapabilityMode::off});
  ASSERT_TRUE(logger.log(cases[0].record));
  EXPECT_EQ(rows.back().payload["policy"].dump(), R"({"write":"ask","exec":"off"})");

  fail = true;
  EXPECT_EQ(logger.log(cases[1].record),
            std::unexpected(std::string("audit log_action failed for write_file: database is locked")));
}

TEST(AuditLogger, ReadOnlyRowsNeverWaitAndKeepTheirOrder) {
  std::mutex mutex;
  std::vector<std::string> written;
  std::latch release(1);
  std::atomic<bool> first{true};
  testing::LogCapture capture;
  {
    AuditLogger logger([&](audit::ActionType, std::string source, const Json&, bool) -> Expected<void, std::string> {
      if (first.exchange(false)) release.wait();  // the disk is slow on the first row
      std::lock_guard lock(mutex);
      written.push_back(source);
      if (source == "agent_run:broken") return std::unexpected(std::string("disk full"));
      return {};
    });
    ActionRecord read{std::nullopt, std::nullopt, "read_file", "{}", GateDecision::allow, true, false, true};
    ASSERT_TRUE(logger.log(read));  // returns although the writer is stuck
    ActionRecord broken = read;
    broken.tool = "broken";
    ASSERT_TRUE(logger.log(broken));  // its failure is only logged
    {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(written.empty());
    }
    release.count_down();
    ActionRecord write{std::nullopt, std::nullopt, "write_file", "{}", GateDecision::allow, std::nullopt, false, false};
    ASSERT_TRUE(logger.log(write));  // waits for its own row, written after the earlier ones
    std::lock_guard lock(mutex);
    EXPECT_EQ(written, (std::vector<std::string>{"agent_run:read_file", "agent_run:broken", "agent_run:write_file"}));
    // Written before the later row, so its line is already out.
    EXPECT_TRUE(capture.contains("[agent] read-only audit write failed for broken (fail-open): audit log_action failed "
                                 "for broken: disk full"));
  }
  // Rows still queued when the logger goes are written first.
  std::vector<std::string> late;
  {
    AuditLogger logger([&](audit::ActionType, std::string source, const Json&, bool) -> Expected<void, std::string> {
      late.push_back(source);
      return {};
    });
    for (int i = 0; i < 50; ++i)
      (void)logger.log({std::nullopt, std::nullopt, "list_dir", "{}", GateDecision::allow, true, false, true});
  }
  EXPECT_EQ(late.size(), 50u);
}

TEST(AuditLogger, RowsWaitingTogetherGoToTheLogInOneCommit) {
  using namespace std::chrono_literals;
  audit::testing::WalSyncCounter syncs;  // the log's connection is opened below, through it
  velmoria::testing::TempDir home("velmoria-audit-logger");
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.path().string());
  env->set("XDG_DATA_HOME", (home / "data").string());
  const Context context(env, std::make_shared<SystemClock>());
  const auto path = audit::audit_db_location(context).value();
  const ActionRecord write{std::nullopt, std::nullopt, "write_file", "{}", GateDecision::allow, std::nullopt, false, false};
  {
    AuditLogger logger(context);
    ASSERT_TRUE(logger.log(write));  // the log made, its connection open
    {
      // Another client holds the write lock while the rows arrive: the writer waits with the first.
      auto holder = audit::Database::open(path).value();
      ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE").has_value());
      syncs.reset();
      for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(logger.log({std::nullopt, std::nullopt, "list_dir", Json{{"n", i}}.dump(), GateDecision::allow, true,
                                false, true}));
      std::this_thread::sleep_for(300ms);
      ASSERT_TRUE(holder.exec("ROLLBACK").has_value());
    }
    ASSERT_TRUE(logger.log(write));  // answered once its own row, behind the others, is on the disk
    // The first read-only row's commit, then the rest: not one sync a row.
    EXPECT_LE(syncs.count(), 3u);
  }
  auto store = audit::AuditStore::open(path).value();
  const auto rows = store.list_raw().value();
  ASSERT_EQ(rows.size(), 22u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rows[i + 1].payload["input"], (Json{{"n", i}}.dump())) << i;
  EXPECT_EQ(rows.back().source_workflow, "agent_run:write_file");
  const auto report = audit::verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
}

// An agent's row keeps what it did: the file it wrote, the command's words, a URL and a hash, each
// whole, in the log as it is stored; only a secret in them goes.
TEST(AuditLogger, ARowKeepsWhichFileTheAgentWrote) {
  velmoria::testing::TempDir home("velmoria-audit-logger");
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.path().string());
  env->set("XDG_DATA_HOME", (home / "data").string());
  const Context context(env, std::make_shared<SystemClock>());
  const auto path = audit::audit_db_location(context).value();
  struct Call {
    const char* tool;
    Json input;
    Json stored;  // null: as given
  };
  const std::string url = "https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQrStUvWxYz012345/view?usp=sharing";
  const std::string sri = "sha512-z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==";
  const Call calls[] = {
      {"write_file", {{"path", "reports/Q3/aB3xK9mQ2pL7vR4t/summary.md"}, {"content", "Q3"}}, nullptr},
      {"write_file", {{"path", "uploads/Zm9vYmFyYmF6cXV4MTIz/YWJjZGVmZ2hpams.md"}, {"content", "Q3"}}, nullptr},
      {"write_file", {{"path", "notes/sk-learn-cheatsheet.md"}, {"content", "fit, predict"}}, nullptr},
      {"bash", {{"command", "echo " + url + " > notes.txt"}}, nullptr},
      {"write_file", {{"path", "web/index.html"}, {"content", "<script integrity=\"" + sri + "\">"}}, nullptr},
      {"bash", {{"command", "cd /tmp/tmp.aB3xK9mQ2p && ls"}}, nullptr},
      // What must go still goes.
      {"bash", {{"command", "curl -s https://ada:hunter2@api.example.test/v1/files?api_key=Zq9vX2mK7pL4 > out.json"}},
       {{"command", "curl -s https://ada:[redacted]@api.example.test/v1/files?api_key=[redacted] > out.json"}}},
      {"bash", {{"command", "echo sk\\u002dproj\\u002d4fJ9aK2mQ7xZ1vB8 | pbcopy"}},
       {{"command", "echo [redacted] | pbcopy"}}},
      // A secret given by its name goes, and only it: the row still says which command ran.
      {"bash", {{"command", "export DB_PASS=Hunter2x && ./migrate"}}, {{"command", "export DB_PASS=[redacted] && ./migrate"}}},
      {"bash", {{"command", "MYSQL_PWD=s3cret mysql -u root app"}}, {{"command", "MYSQL_PWD=[redacted] mysql -u root app"}}},
      {"bash", {{"command", "curl -u ann:Hunter2 https://api.example.test/v1/files"}},
       {{"command", "curl -u ann:[redacted] https://api.example.test/v1/files"}}},
      {"bash", {{"command", "curl -o f 'https://files.example.test/f?sp=r&sig=AbC9dEf2GhI%2Bjk%3D'"}},
       {{"command", "curl -o f 'https://files.example.test/f?sp=r&sig=[redacted]'"}}},
      {"bash", {{"command", "printf 'sk-proj-4fJ9aK2mQ7\nxZ1vB8pL3nR6' > key.txt"}},
       {{"command", "printf '[redacted]' > key.txt"}}},
      {"bash", {{"command", "echo sk-proj-4fJ9aK2m\u00ADQ7xZ1vB8pL3 >> .env"}}, {{"command", "echo [redacted] >> .env"}}},
      {"bash", {{"command", "echo sk-proj-4fJ9aK2m\u2060Q7xZ1vB8pL3 >> .env"}}, {{"command", "echo [redacted] >> .env"}}},
      {"bash", {{"command", "curl -H \"Authorization: Bearer abc123def456\" https://api.example.test/v1/me"}},
       {{"command", "curl -H \"Authorization: [redacted]\" https://api.example.test/v1/me"}}},
      // ... and the member's words stay whole.
      {"bash", {{"command", "cat notes/sk-Q3Report2024Draft.md"}}, nullptr},
      {"bash", {{"command", "export DB_PASS=$DB_PASS && curl -u ann:$PASS https://x.test"}}, nullptr},
      {"bash", {{"command", "python3 -c 'token = tokenizer.encode(text)'"}}, nullptr},
      {"bash", {{"command", "curl 'https://api.example.test/v1/items?sort_key=created_at&page_token=CAEQAA'"}}, nullptr},
  };
  {
    AuditLogger logger(context);
    for (const auto& call : calls)
      ASSERT_TRUE(logger.log({std::nullopt, std::nullopt, call.tool, call.input.dump(), GateDecision::allow, std::nullopt,
                              false, false}));
  }
  auto store = audit::AuditStore::open(path).value();
  const auto rows = store.list_raw().value();
  ASSERT_EQ(rows.size(), std::size(calls));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& expected = calls[i].stored.is_null() ? calls[i].input : calls[i].stored;
    const std::string stored = rows[i].payload["input"].get<std::string>();
    EXPECT_EQ(Json::parse(stored, nullptr, false), expected) << i << ": " << stored;
  }
  // The two reports' rows say which file each one wrote.
  EXPECT_NE(rows[0].payload["input"], rows[1].payload["input"]);
}

// An agent's bash rows as stored: a password of plain words, a bearer of letters only and a key
// broken apart are gone; code, references and words after the same names stay whole. A command
// is read as the shell reads it (the command after an assignment stays); the same text written
// to a file is read as a file's, whose value of words runs to the line's end.
TEST(AuditLogger, ABashRowLosesASecretGivenBySureNameAndKeepsWhatIsNoLiteral) {
  velmoria::testing::TempDir home("velmoria-audit-logger-words");
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.path().string());
  env->set("XDG_DATA_HOME", (home / "data").string());
  const Context context(env, std::make_shared<SystemClock>());
  const auto path = audit::audit_db_location(context).value();
  std::vector<velmoria::testing::NamedSecret> secrets = velmoria::testing::named_secrets();
  for (const auto& c : velmoria::testing::shell_command_secrets()) secrets.push_back({c.what, c.in, c.out, c.secret});
  std::vector<std::string> kept = velmoria::testing::no_literal_secrets();
  for (const auto& text : velmoria::testing::shell_command_look_alikes()) kept.push_back(text);
  const auto& written = velmoria::testing::named_secrets();
  {
    AuditLogger logger(context);
    auto log = [&](const char* tool, const char* field, const std::string& text) {
      ASSERT_TRUE(logger.log({std::nullopt, std::nullopt, tool, Json{{field, text}}.dump(), GateDecision::allow,
                              std::nullopt, false, false}));
    };
    // Our bash tool's "cmd" and an engine's "command" are the same shell's line.
    for (std::size_t i = 0; i < secrets.size(); ++i) log("bash", i % 2 ? "cmd" : "command", secrets[i].in);
    for (const std::string& command : kept) log("bash", "command", command);
    for (const auto& c : written) log("write_file", "content", c.in);
  }
  auto store = audit::AuditStore::open(path).value();
  const auto rows = store.list_raw().value();
  ASSERT_EQ(rows.size(), secrets.size() + kept.size() + written.size());
  // The stored input is still the agent's JSON, with its text in it.
  auto text_of = [&](std::size_t i, const char* field) -> std::string {
    const std::string stored = rows[i].payload["input"].get<std::string>();
    const Json input = Json::parse(stored, nullptr, false);
    if (!input.is_object() || !input.contains(field)) {
      ADD_FAILURE() << "not the agent's input any more: " << stored;
      return stored;
    }
    return input[field].get<std::string>();
  };
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    SCOPED_TRACE(secrets[i].what);
    const std::string command = text_of(i, i % 2 ? "cmd" : "command");
    const std::string as_shell = velmoria::testing::shell_reading_of(secrets[i].in);
    EXPECT_EQ(command, as_shell.empty() ? secrets[i].out : as_shell);
    if (as_shell.empty()) {
      EXPECT_EQ(command.find(secrets[i].secret), std::string::npos) << command;
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(text_of(secrets.size() + i, "command"), kept[i]);
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i].what);
    const std::string content = text_of(secrets.size() + kept.size() + i, "content");
    EXPECT_EQ(content, written[i].out);
    EXPECT_EQ(content.find(written[i].secret), std::string::npos) << content;
  }
}

TEST(AuditLogger, InputsAreRedactedButKeepTheirKeys) {
  const std::string big(2000, 'z');
  const std::string input = Json{{"path", "notes/a.md"}, {"content", big}, {"n", 3}}.dump();
  const Json kept = Json::parse(audit_safe_input(input));
  EXPECT_EQ(kept["path"], "notes/a.md");
  EXPECT_EQ(kept["n"], 3);
  EXPECT_EQ(kept["content"], "[2000 bytes, sha256 " + text::sha256_hex(big) + "]");

  const std::string secret = "export ANTHROPIC_API_KEY=sk-ant-api03-" + std::string(40, 'A');
  const std::string safe = audit_safe_input(Json{{"cmd", secret}}.dump());
  EXPECT_EQ(safe.find("sk-ant-api03-AAAA"), std::string::npos) << safe;
  EXPECT_TRUE(Json::parse(safe).contains("cmd"));

  EXPECT_EQ(audit_safe_input("(withheld after a client read)"), "(withheld after a client read)");
  EXPECT_EQ(audit_safe_input(std::string(1025, 'q')).substr(0, 12), "[1025 bytes,");
  EXPECT_EQ(audit_safe_input("{\"a\":\"x\"}\xff"), "{\"a\":\"x\"}\xEF\xBF\xBD");  // not JSON once repaired: text
}

}  // namespace
}  // namespace velmoria::agent
