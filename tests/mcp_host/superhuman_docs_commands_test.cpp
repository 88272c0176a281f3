// The four document-connection commands through the dispatcher of a whole back end, and as JSON
// lines through the headless driver, with the connection's endpoint pointed at the scripted
// document service on loopback.
#include <gtest/gtest.h>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "support/backend_world.h"
#include "support/driver_reply.h"
#include "support/secret_scan.h"
#include "support/standin_process.h"

namespace velmoria {
namespace {

// Bases are built in the order they are listed, so as the fixture's first base this has the
// service running and its address known before BackendWorld is constructed with a callback that
// reads endpoint. Made a member of the fixture instead, endpoint would not exist yet at that
// point.
struct DocsService {
  testing::StandinProcess process{VELMORIA_STANDIN_MCP_PATH, {"http", "--scenario", "superhuman-docs"}};
  // Must stay below process, since members are initialised in declaration order: the first line
  // the started process prints is its base address, and the service's path is appended to that.
  std::string endpoint = process.next_line() + "/apis/mcp";
};

class SuperhumanDocsCommands : public DocsService, public testing::BackendWorld {
 protected:
  // Hands BackendWorld a callback that puts the loopback address into the environment, which is
  // how the back end under test learns its endpoint without any change to its code.
  SuperhumanDocsCommands()
      : BackendWorld([this](const std::filesystem::path&, MapEnvironment& env) {
          env.set("VELMORIA_SUPERHUMAN_DOCS_MCP_URL", endpoint);
        }) {}
  // Leaves the token key out altogether when none is given, rather than sending null; status,
  // retry and disconnect take only the workspace id.
  static std::string args(std::string_view tenant, std::optional<std::string> token = std::nullopt) {
    Json a = {{"tenantId", tenant}};
    if (token) a["token"] = *token;
    return a.dump();
  }
};

TEST_F(SuperhumanDocsCommands, ConnectStatusRetryDisconnect) {
  // With nothing stored, status answers null and not an error, so the interface can tell "never
  // connected" from a failure.
  EXPECT_TRUE(ok("mcp_superhuman_docs_status", args("ws-1")).is_null());

  const std::string binding = "mcp error: Superhuman Docs requires a valid Personal workspace binding";
  const std::string length = "mcp error: Superhuman Docs MCP token must be 1 to 8192 characters";
  const std::string characters = "mcp error: Superhuman Docs MCP token contains invalid characters";
  // Each row breaks one rule. A dot or a space is not allowed in a workspace id; a token of blanks
  // trims to length 0; 8193 is one past the limit; and a tab in the middle survives trimming, so
  // it fails on its characters and not on its length.
  const std::pair<std::string, std::string> refused[] = {
      {args("ws.1", "standin-token"), binding},
      {args("ws 1", "standin-token"), binding},
      {args("ws-1", "   \t "), length},
      {args("ws-1", std::string(8193, 't')), length},
      {args("ws-1", "stand\tin"), characters},
  };
  for (const auto& [arguments, text] : refused) EXPECT_EQ(err("mcp_connect_superhuman_docs", arguments), text) << arguments;
  // Status checks the shape of the workspace id as well, even while nothing is stored.
  EXPECT_EQ(err("mcp_superhuman_docs_status", args("ws.1")), binding);
  EXPECT_TRUE(ok("mcp_superhuman_docs_status", args("ws-1")).is_null()) << "nothing was stored";

  // The blanks around the token are accepted because it is trimmed before the checks and before
  // use.
  const Json entry = ok("mcp_connect_superhuman_docs", args("ws-1", " standin-token "));
  EXPECT_EQ(entry["name"], "velmoria-superhuman-docs");
  EXPECT_EQ(entry["transport"], "superhuman_docs");
  EXPECT_EQ(entry["endpoint"], endpoint);
  EXPECT_EQ(entry["tenant_id"], "ws-1");
  // The entry tells which secret the connection uses by its key name; the value stays out, as the
  // search of the stored file below also demands.
  EXPECT_EQ(entry["env_keys"], Json::array({"SUPERHUMAN_DOCS_MCP_TOKEN"}));
  EXPECT_EQ(entry["connected"], true) << entry.dump();
  EXPECT_EQ(entry["error"], nullptr);
  // The comparison covers order as well as content, so an extra, lost or reordered tool fails
  // here.
  Json names = Json::array();
  for (const auto& tool : entry["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names, Json::parse(R"(["search","whoami","content_read","table_rows_read"])"));
  const auto stored = read_file(resolve_app_data(context_).value() / "mcp-servers.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("standin-token"), std::string::npos);

  EXPECT_EQ(ok("mcp_superhuman_docs_status", args("ws-1"))["connected"], true);
  // A connection belongs to the workspace that made it. All four commands refuse another one with
  // the same sentence, connect included, even though its token is one the service accepts.
  const std::string elsewhere = "mcp error: Superhuman Docs is connected in another Personal workspace";
  EXPECT_EQ(err("mcp_superhuman_docs_status", args("ws-2")), elsewhere);
  EXPECT_EQ(err("mcp_connect_superhuman_docs", args("ws-2", "standin-token")), elsewhere);
  EXPECT_EQ(err("mcp_retry_superhuman_docs", args("ws-2")), elsewhere);
  EXPECT_EQ(err("mcp_disconnect_superhuman_docs", args("ws-2")), elsewhere);
  EXPECT_EQ(ok("mcp_retry_superhuman_docs", args("ws-1"))["connected"], true);
  EXPECT_EQ(ok("mcp_list_servers"), Json::array()) << "not a generic server";

  // A token the service refuses stays stored, answered as not connected with why.
  const Json refused_token = ok("mcp_connect_superhuman_docs", args("ws-1", "an-old-token"));
  // The command itself succeeds here. Connect stores first and starts afterwards, so a failed
  // start comes back inside an ok entry, with the reason in its error field.
  EXPECT_EQ(refused_token["connected"], false);
  EXPECT_EQ(refused_token["error"],
            "mcp error: mcp transport: Superhuman Docs rejected the token. Use a personal access token restricted to MCP "
            "with Read only access.");
  EXPECT_EQ(ok("mcp_superhuman_docs_status", args("ws-1"))["connected"], false);
  // The same workspace may connect again over a failed connection without disconnecting first; the
  // new token replaces the old one.
  EXPECT_EQ(ok("mcp_connect_superhuman_docs", args("ws-1", "standin-token"))["connected"], true);

  EXPECT_TRUE(ok("mcp_disconnect_superhuman_docs", args("ws-1")).is_null());
  EXPECT_TRUE(ok("mcp_superhuman_docs_status", args("ws-1")).is_null());
  // Retry needs a stored connection and says so, whereas status answers null in the same state.
  EXPECT_EQ(err("mcp_retry_superhuman_docs", args("ws-1")), "mcp error: Superhuman Docs is not connected yet");
  // The id here has spaces, which connect refuses, yet disconnect accepts it because no stored row
  // exists to compare it with.
  EXPECT_TRUE(ok("mcp_disconnect_superhuman_docs", args("not a workspace")).is_null()) << "nothing stored: any id";
}

// The interface's path: each command one line in, one reply line out echoing its id. The token goes
// to the service and the keychain only: not into a reply, an event, the log or a file of the home,
// and the service's own words about a refused token stay out of the answer.
TEST_F(SuperhumanDocsCommands, ThroughTheHeadlessDriverTheTokenStaysInTheKeychain) {
  // The words to look for are registered before the first command, so that each line of output
  // from then on is checked against them.
  testing::SecretScan scan;
  scan.add("document token", "standin-token");
  scan.add("refused token", "an-old-token");
  scan.add("service's refusal text", "abc123 rejected");
  // Puts a known line into the log, so that the check at the end that app.log was scanned has a
  // file to find.
  log_line("[mcp] document connection through the driver starts");
  int next = 0;
  // Sends one request under a fresh id and scans each line that comes back, events included, not
  // just the reply. The id is checked and then removed, so callers can compare a whole reply with
  // a literal.
  auto line = [&](const std::string& command, const Json& arguments) {
    const Json request{{"id", ++next}, {"cmd", command}, {"args", arguments}};
    auto exchange = testing::driver_exchange(*backend_, request);
    for (const auto& text : exchange.lines) scan.scan("driver output of " + command, text);
    EXPECT_EQ(exchange.reply.value("id", Json()), next) << command;
    Json reply = exchange.reply;
    reply.erase("id");
    return reply;
  };
  const Json workspace{{"tenantId", "ws-1"}};

  // On the wire a null result is still a success, written as ok with null; a refusal has an err
  // key in its place.
  EXPECT_EQ(line("mcp_superhuman_docs_status", workspace), Json({{"ok", nullptr}}));
  const Json connected = line("mcp_connect_superhuman_docs", {{"tenantId", "ws-1"}, {"token", "standin-token"}});
  ASSERT_TRUE(connected.contains("ok")) << connected;
  EXPECT_EQ(connected["ok"]["connected"], true) << connected;
  EXPECT_EQ(connected["ok"]["endpoint"], endpoint);
  EXPECT_EQ(connected["ok"]["error"], nullptr);
  Json names = Json::array();
  for (const auto& tool : connected["ok"]["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names, Json::parse(R"(["search","whoami","content_read","table_rows_read"])")) << "the writing tool is left out";

  const Json status = line("mcp_superhuman_docs_status", workspace);
  EXPECT_EQ(status["ok"]["connected"], true) << status;
  EXPECT_EQ(status["ok"]["tenant_id"], "ws-1");
  EXPECT_EQ(line("mcp_retry_superhuman_docs", workspace)["ok"]["connected"], true);
  EXPECT_EQ(line("mcp_superhuman_docs_status", {{"tenantId", "ws-2"}}),
            Json({{"err", "mcp error: Superhuman Docs is connected in another Personal workspace"}}));

  // A token the service refuses: stored, not connected, said in the connection's own sentence.
  const Json refused = line("mcp_connect_superhuman_docs", {{"tenantId", "ws-1"}, {"token", "an-old-token"}});
  EXPECT_EQ(refused["ok"]["connected"], false) << refused;
  EXPECT_EQ(refused["ok"]["error"],
            "mcp error: mcp transport: Superhuman Docs rejected the token. Use a personal access token restricted to MCP "
            "with Read only access.");
  EXPECT_EQ(line("mcp_connect_superhuman_docs", {{"tenantId", "ws-1"}, {"token", "standin-token"}})["ok"]["connected"], true);

  EXPECT_EQ(line("mcp_disconnect_superhuman_docs", workspace), Json({{"ok", nullptr}}));
  EXPECT_EQ(line("mcp_superhuman_docs_status", workspace), Json({{"ok", nullptr}}));
  EXPECT_EQ(line("mcp_retry_superhuman_docs", workspace), Json({{"err", "mcp error: Superhuman Docs is not connected yet"}}));

  // The home is scanned after shutdown, so that anything written while the back end stops is
  // covered too.
  backend_->shutdown();
  scan.scan_tree(home_.path(), [](const std::filesystem::path&) { return true; });
  // An empty list of findings would also result from a scan that read nothing. These two checks
  // prove that the log and the registry file were really opened.
  EXPECT_TRUE(scan.looked_at("app.log")) << "no application log was written";
  EXPECT_TRUE(scan.looked_at("mcp-servers.json")) << "the connection's row was never written";
  EXPECT_TRUE(scan.findings().empty()) << ::testing::PrintToString(scan.findings());
}

}  // namespace
}  // namespace velmoria
