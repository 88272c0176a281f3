// The client against the published tool servers (tests/mcp_host/peers, pinned by its lock file):
// the everything server over stdio and over streamable HTTP on loopback, the memory server's
// graph and the filesystem server's folder rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/child_process.h"
#include "mcp_host/child_transport.h"
#include "mcp_host/http_transport.h"
#include "mcp_host/session.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"

namespace velmoria::mcp_host {
namespace {

namespace fs = std::filesystem;
const fs::path kPeers = VELMORIA_MCP_PEERS_DIR;

std::string node_path() {
  auto found = find_program("node");
  return found ? *found : std::string();
}

// The package's entry, or a skip when node or the packages are missing (scripts/setup installs both).
#define REQUIRE_PEER(var, package, entry)                                                          \
  const std::string node = node_path();                                                            \
  if (node.empty()) GTEST_SKIP() << "node is not installed";                                      \
  const fs::path var = kPeers / "node_modules/@modelcontextprotocol" / package / entry;            \
  ASSERT_TRUE(fs::exists(var)) << "run scripts/setup to install the peers: " << var

std::vector<std::string> inherited_env_with(std::vector<std::string> extra) {
  for (char** e = environ; *e; ++e) extra.emplace_back(*e);
  return extra;
}

std::unique_ptr<McpSession> started(std::vector<std::string> argv, PipedChildOptions options = {},
                                    McpSessionOptions session = {}) {
  auto transport = ChildTransport::spawn(argv, options);
  if (!transport) {
    ADD_FAILURE() << transport.error().display();
    return nullptr;
  }
  auto s = std::make_unique<McpSession>(std::move(*transport), session);
  auto info = s->initialize();
  if (!info) {
    ADD_FAILURE() << info.error().display();
    return nullptr;
  }
  return s;
}

bool has_tool(const std::vector<McpToolDef>& tools, std::string_view name) {
  return std::any_of(tools.begin(), tools.end(), [&](const McpToolDef& t) { return t.name == name; });
}

TEST(PublishedPeers, EverythingServerOverStdio) {
  REQUIRE_PEER(entry, "server-everything", "dist/index.js");
  PipedChildOptions options;
  options.env = inherited_env_with({"VELMORIA_PEER_VALUE=held-in-the-keychain"});
  auto session = started({node, entry.string(), "stdio"}, options);
  ASSERT_TRUE(session);
  auto tools = session->list_tools();
  ASSERT_TRUE(tools) << tools.error().display();
  for (const char* name : {"echo", "get-env", "trigger-long-running-operation"})
    EXPECT_TRUE(has_tool(*tools, name)) << name;

  auto echoed = session->call_tool("echo", Json{{"message", "hello peer"}});
  ASSERT_TRUE(echoed) << echoed.error().display();
  EXPECT_EQ(echoed->text, "Echo: hello peer");
  EXPECT_FALSE(echoed->is_error);

  auto env = session->call_tool("get-env", Json::object());
  ASSERT_TRUE(env) << env.error().display();
  EXPECT_EQ(Json::parse(env->text).value("VELMORIA_PEER_VALUE", ""), "held-in-the-keychain");

  // Progress notifications come only for a call that names a progress token. Each quiet spell of the
  // long call (half a second) is shorter than the wait, the whole call not: progress keeps it alive.
  session->set_wait(std::chrono::milliseconds(1500));
  auto long_call = session->request(
      "tools/call", Json{{"_meta", {{"progressToken", "p1"}}},
                         {"arguments", {{"duration", 3}, {"steps", 6}}},
                         {"name", "trigger-long-running-operation"}});
  ASSERT_TRUE(long_call) << long_call.error().display();
  EXPECT_NE(long_call->dump().find("Long running operation completed"), std::string::npos) << long_call->dump();
}

TEST(PublishedPeers, MemoryServerKeepsAGraph) {
  REQUIRE_PEER(entry, "server-memory", "dist/index.js");
  testing::TempDir dir("velmoria-mcp-memory");
  PipedChildOptions options;
  options.env = inherited_env_with({"MEMORY_FILE_PATH=" + (dir / "memory.jsonl").string()});
  auto session = started({node, entry.string()}, options);
  ASSERT_TRUE(session);
  auto created = session->call_tool(
      "create_entities",
      Json{{"entities", Json::array({Json{{"name", "Ada"}, {"entityType", "person"}, {"observations", {"writes notes"}}},
                                     Json{{"name", "Velmoria"}, {"entityType", "project"}, {"observations", Json::array()}}})}});
  ASSERT_TRUE(created && !created->is_error) << (created ? created->text : created.error().display());
  auto related = session->call_tool(
      "create_relations", Json{{"relations", Json::array({Json{{"from", "Ada"}, {"to", "Velmoria"}, {"relationType", "works on"}}})}});
  ASSERT_TRUE(related && !related->is_error);
  auto graph = session->call_tool("read_graph", Json::object());
  ASSERT_TRUE(graph) << graph.error().display();
  const Json read = Json::parse(graph->text);
  ASSERT_EQ(read["entities"].size(), 2u) << graph->text;
  EXPECT_EQ(read["relations"][0]["relationType"], "works on");
  EXPECT_TRUE(fs::exists(dir / "memory.jsonl")) << "the graph is kept in the file given to the child";
}

TEST(PublishedPeers, FilesystemServerReadsInsideItsFolderOnly) {
  REQUIRE_PEER(entry, "server-filesystem", "dist/index.js");
  testing::TempDir dir("velmoria-mcp-fs");
  std::ofstream(dir / "note.txt") << "peer file text";
  auto session = started({node, entry.string(), fs::canonical(dir.path()).string()});
  ASSERT_TRUE(session);
  auto read = session->call_tool("read_text_file", Json{{"path", fs::canonical(dir.path() / "note.txt").string()}});
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->text, "peer file text");
  auto outside = session->call_tool("read_text_file", Json{{"path", "/etc/hostname"}});
  ASSERT_TRUE(outside) << "a refusal is a tool error, not a failed exchange";
  EXPECT_TRUE(outside->is_error) << outside->text;
}

TEST(PublishedPeers, EverythingServerOverStreamableHttpOnLoopback) {
  REQUIRE_PEER(entry, "server-everything", "dist/index.js");
  testing::StandinProcess server(node, {"--import", (kPeers / "loopback-only.mjs").string(), entry.string(),
                                        "streamableHttp"});
  std::string base;
  for (int i = 0; i < 10 && !base.starts_with("http://127.0.0.1:"); ++i) base = server.next_line();
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;

  McpSession session(StreamableHttpTransport::assemble(McpHttpClient::builtin(), RemoteService::GitHub, base + "/mcp",
                                                       Bearer::fixed("unused-by-the-peer")));
  auto info = session.initialize();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_FALSE(info->protocol_version.empty());
  auto& transport = static_cast<StreamableHttpTransport&>(session.transport());
  EXPECT_TRUE(transport.session_id()) << "the peer assigns a session";
  EXPECT_EQ(transport.protocol_version(), info->protocol_version);
  auto tools = session.list_tools();
  ASSERT_TRUE(tools) << tools.error().display();
  EXPECT_TRUE(has_tool(*tools, "echo"));
  auto echoed = session.call_tool("echo", Json{{"message", "over loopback"}});
  ASSERT_TRUE(echoed) << echoed.error().display();
  EXPECT_EQ(echoed->text, "Echo: over loopback");
}

// The conformance suite's client scenarios that fit this client, each run against the probe in a
// network namespace of its own, where loopback is the only interface its servers can listen on.
// conformance-expected-failures.yaml names the others and why.
TEST(PublishedPeers, ConformanceClientScenariosThatFit) {
  REQUIRE_PEER(entry, "conformance", "dist/index.js");
  auto bwrap = find_program("bwrap");
  ASSERT_TRUE(bwrap) << "bubblewrap is installed by scripts/setup";
  testing::TempDir results("velmoria-mcp-conformance");  // the suite writes its results folder there
  for (const char* scenario : {"initialize", "tools_call"}) {
    ChildOptions options;
    options.cwd = results.path();
    options.timeout = std::chrono::seconds(120);
    auto run = run_child({*bwrap, "--dev-bind", "/", "/", "--unshare-net", "--die-with-parent", node, entry.string(),
                          "client", "--command", VELMORIA_MCP_CONFORMANCE_PROBE, "--scenario", scenario},
                         options);
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->exit_code, 0) << scenario << "\n" << run->stdout_text << run->stderr_text;
    // The suite's summary line: "Passed: N/M, K failed, W warnings" (its streams vary by release).
    const std::string out = run->stdout_text + run->stderr_text;
    const auto summary = out.find("Passed: ");
    ASSERT_NE(summary, std::string::npos) << scenario << "\n" << out;
    const std::string line = out.substr(summary, out.find('\n', summary) - summary);
    EXPECT_FALSE(line.starts_with("Passed: 0/")) << scenario << ": " << line;
    EXPECT_NE(line.find(", 0 failed"), std::string::npos) << scenario << ": " << line;
  }
}

}  // namespace
}  // namespace velmoria::mcp_host
