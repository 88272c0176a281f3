// The shell reading's table as an agent's rows keep it in audit.db, written for real through the
// audit logger: a bash call's command read as the shell reads it (our tool's "cmd", an engine's
// "command"), a file the agent wrote read as a file's text; each secret gone, each look-alike whole.
#include <gtest/gtest.h>

#include "agent/loop/adapters.h"
#include "audit/audit_store.h"
#include "support/shell_secrets_table.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

TEST(AuditLoggerShellReading, ABashRowAndAWrittenFileLoseTheSecretAndKeepTheLookAlikes) {
  velmoria::testing::TempDir home("velmoria-audit-shell");
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.path().string());
  env->set("XDG_DATA_HOME", (home / "data").string());
  const Context context(env, std::make_shared<SystemClock>());
  const auto path = audit::audit_db_location(context).value();
  const auto& secrets = velmoria::testing::shell_read_secrets();
  const auto& look_alikes = velmoria::testing::shell_read_look_alikes();
  struct Row {
    const char* tool;
    const char* field;
    std::string in;
    std::string stored;
    std::string secret;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    rows.push_back({"bash", i % 2 ? "cmd" : "command", secrets[i].in, secrets[i].out, secrets[i].secret});
    rows.push_back({"write_file", "content", secrets[i].in, secrets[i].out, secrets[i].secret});
  }
  for (const std::string& text : look_alikes) {
    rows.push_back({"bash", "command", text, text, {}});
    rows.push_back({"write_file", "content", text, text, {}});
  }
  {
    AuditLogger logger(context);
    for (const Row& row : rows)
      ASSERT_TRUE(logger.log({std::nullopt, std::nullopt, row.tool, Json{{row.field, row.in}}.dump(), GateDecision::allow,
                              std::nullopt, false, false}));
  }
  auto store = audit::AuditStore::open(path).value();
  const auto stored = store.list_raw().value();
  ASSERT_EQ(stored.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].in);
    const std::string input = stored[i].payload["input"].get<std::string>();
    const Json parsed = Json::parse(input, nullptr, false);
    ASSERT_TRUE(parsed.is_object() && parsed.contains(rows[i].field)) << input;
    const std::string text = parsed[rows[i].field].get<std::string>();
    EXPECT_EQ(text, rows[i].stored) << rows[i].tool;
    if (!rows[i].secret.empty()) {
      EXPECT_EQ(input.find(rows[i].secret), std::string::npos) << input;
    }
  }
}

}  // namespace
}  // namespace velmoria::agent
