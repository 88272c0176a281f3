// The four document-connection commands through the dispatcher of a whole back end, with the
// connection's endpoint pointed at the scripted document service on loopback.
#include <gtest/gtest.h>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "support/backend_world.h"
#include "support/standin_process.h"

namespace velmoria {
namespace {

struct DocsService {
  testing::StandinProcess process{VELMORIA_STANDIN_MCP_PATH, {"http", "--scenario", "superhuman-docs"}};
  std::string endpoint = process.next_line() + "/apis/mcp";
};

class SuperhumanDocsCommands : public DocsService, public testing::BackendWorld {
 protected:
  SuperhumanDocsCommands()
      : BackendWorld([this](const std::filesystem::path&, MapEnvironment& env) {
          env.set("VELMORIA_SUPERHUMAN_DOCS_MCP_URL", endpoint);
        }) {}
  static std::string args(std::string_view tenant, std::optional<std::string> token = std::nullopt) {
    Json a = {{"tenantId", tenant}};
    if (token) a["token"] = *token;
    return a.dump();
  }
};

TEST_F(SuperhumanDocsCommands, ConnectStatusRetryDisconnect) {
  EXPECT_TRUE(ok("mcp_superhuman_docs_status", args("ws-1")).is_null());

  const std::string binding = "mcp error: Superhuman Docs requires a valid Personal workspace binding";
  const std::string length = "mcp error: Superhuman Docs MCP token must be 1 to 8192 characters";
  const std::string characters = "mcp error: Superhuman Docs MCP token contains invalid characters";
  const std::pair<std::string, std::string> refused[] = {
      {args("ws.1", "standin-token"), binding},
      {args("ws 1", "standin-token"), binding},
      {args("ws-1", "   \t "), length},
      {args("ws-1", std::string(8193, 't')), length},
      {args("ws-1", "stand\tin"), characters},
  };
  for (const auto& [arguments, text] : refused) EXPECT_EQ(err("mcp_connect_superhuman_docs", arguments), text) << arguments;
  EXPECT_EQ(err("mcp_superhuman_docs_status", args("ws.1")), binding);
  EXPECT_TRUE(ok("mcp_superhuman_docs_status", args("ws-1")).is_null()) << "nothing was stored";

  const Json entry = ok("mcp_connect_superhuman_docs", args("ws-1", " standin-token "));
  EXPECT_EQ(entry["name"], "velmoria-superhuman-docs");
  EXPECT_EQ(entry["transport"], "superhuman_docs");
  EXPECT_EQ(entry["endpoint"], endpoint);
  EXPECT_EQ(entry["tenant_id"], "ws-1");
  EXPECT_EQ(entry["env_keys"], Json::array({"SUPERHUMAN_DOCS_MCP_TOKEN"}));
  EXPECT_EQ(entry["connected"], true) << entry.dump();
  EXPECT_EQ(entry["error"], nullptr);
  Json names = Json::array();
  for (const auto& tool : entry["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names, Json::parse(R"(["search","whoami","content_read","table_rows_read"])"));
  const auto stored = read_file(resolve_app_data(context_).value() / "mcp-servers.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("standin-token"), std::string::npos);

  EXPECT_EQ(ok("mcp_superhuman_docs_status", args("ws-1"))["connected"], true);
  const std::string elsewhere = "mcp error: Superhuman Docs is connected in another Personal workspace";
  EXPECT_EQ(err("mcp_superhuman_docs_status", args("ws-2")), elsewhere);
  EXPECT_EQ(err("mcp_connect_superhuman_docs", args("ws-2", "standin-token")), elsewhere);
  EXPECT_EQ(err("mcp_retry_superhuman_docs", args("ws-2")), elsewhere);
  EXPECT_EQ(err("mcp_disconnect_superhuman_docs", args("ws-2")), elsewhere);
  EXPECT_EQ(ok("mcp_retry_superhuman_docs", args("ws-1"))["connected"], true);
  EXPECT_EQ(ok("mcp_list_servers"), Json::array()) << "not a generic server";

  // A token the service refuses stays stored, answered as not connected with why.
  const Json refused_token = ok("mcp_connect_superhuman_docs", args("ws-1", "an-old-token"));
  EXPECT_EQ(refused_token["connected"], false);
  EXPECT_EQ(refused_token["error"],
            "mcp error: mcp transport: Superhuman Docs rejected the token. Use a personal access token restricted to MCP "
            "with Read only access.");
  EXPECT_EQ(ok("mcp_superhuman_docs_status", args("ws-1"))["connected"], false);
  EXPECT_EQ(ok("mcp_connect_superhuman_docs", args("ws-1", "standin-token"))["connected"], true);

  EXPECT_TRUE(ok("mcp_disconnect_superhuman_docs", args("ws-1")).is_null());
  EXPECT_TRUE(ok("mcp_superhuman_docs_status", args("ws-1")).is_null());
  EXPECT_EQ(err("mcp_retry_superhuman_docs", args("ws-1")), "mcp error: Superhuman Docs is not connected yet");
  EXPECT_TRUE(ok("mcp_disconnect_superhuman_docs", args("not a workspace")).is_null()) << "nothing stored: any id";
}

}  // namespace
}  // namespace velmoria
