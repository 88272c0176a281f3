// An agent's rows as audit.db stores them, one kind of secret after another: a program's secret
// option, the same secret on standard input or in a list, key material by its content, a
// documented secret's name and a random value given by an unknown name, each as a bash call's
// command (the shell's reading) and as a file the agent wrote; the same kinds' ordinary text and
// real command output stay whole in both (an input longer than the store keeps is its masked text's digest).
#include <gtest/gtest.h>

#include "agent/loop/adapters.h"
#include "audit/audit_store.h"
#include "audit/canonical_json.h"
#include "support/program_secrets.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

TEST(AuditLoggerProgramSecrets, EveryKindLeavesNoSecretInAStoredRowAndWhatIsPublicStays) {
  velmoria::testing::TempDir home("velmoria-audit-program-secrets");
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.path().string());
  env->set("XDG_DATA_HOME", (home / "data").string());
  const Context context(env, std::make_shared<SystemClock>());
  const auto path = audit::audit_db_location(context).value();

  struct Row {
    std::string what;
    std::string in;
    std::string out;
    std::string secret;
  };
  std::vector<Row> rows;
  for (const auto* kind : velmoria::testing::program_secret_kinds()) {
    for (const auto& c : kind->masked) rows.push_back({std::string(kind->kind) + ": " + c.what, c.in, c.out, c.secret});
    for (const auto& text : kind->kept) rows.push_back({std::string(kind->kind) + " (kept)", text, text, {}});
  }
  for (const auto& text : velmoria::testing::command_output_look_alikes()) rows.push_back({"command output", text, text, {}});
  {
    AuditLogger logger(context);
    for (const Row& row : rows) {
      ASSERT_TRUE(logger.log({std::nullopt, std::nullopt, "bash", Json{{"command", row.in}}.dump(), GateDecision::allow,
                              std::nullopt, false, false}));
      ASSERT_TRUE(logger.log({std::nullopt, std::nullopt, "write_file", Json{{"content", row.in}}.dump(),
                              GateDecision::allow, std::nullopt, false, false}));
    }
  }
  auto store = audit::AuditStore::open(path).value();
  const auto stored = store.list_raw().value();
  ASSERT_EQ(stored.size(), 2 * rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    for (const auto& [at, field] : {std::pair{2 * i, "command"}, std::pair{2 * i + 1, "content"}}) {
      // An input longer than the store keeps is the digest of its masked text alone.
      if (const auto digest = audit::long_string_digest(Json{{field, rows[i].out}}.dump())) {
        EXPECT_EQ(stored[at].payload["input"], *digest) << field;
        continue;
      }
      const Json input = Json::parse(stored[at].payload["input"].get<std::string>(), nullptr, false);
      ASSERT_TRUE(input.is_object() && input.contains(field)) << stored[at].payload.dump();
      const std::string text = input[field].get<std::string>();
      EXPECT_EQ(text, rows[i].out) << field;
      if (!rows[i].secret.empty()) {
        EXPECT_EQ(text.find(rows[i].secret), std::string::npos) << field;
      }
    }
  }
}

}  // namespace
}  // namespace velmoria::agent
