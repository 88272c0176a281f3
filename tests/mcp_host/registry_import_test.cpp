#include <fstream>

#include <gtest/gtest.h>

#include "mcp_host/import.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::mcp_host {
namespace {
namespace fs = std::filesystem;

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(RegistryImport, BasenameOfProjectPaths) {
  EXPECT_EQ(path_basename("/home/me/proj"), "proj");
  EXPECT_EQ(path_basename("C:\\work\\proj"), "proj");
  EXPECT_EQ(path_basename("/home/me/proj/"), "proj");
  EXPECT_EQ(path_basename("C:\\work\\proj\\/"), "proj");
  EXPECT_EQ(path_basename("plain"), "plain");
  EXPECT_EQ(path_basename("/"), "");
}

TEST(RegistryImport, NoFilesAnywhereFindsNothing) {
  testing::TempDir home;
  auto read = read_sources(home.path(), home / ".config", true);
  auto core = import_core(read.sources);
  EXPECT_TRUE(read.skipped.empty());
  EXPECT_TRUE(core.configs.empty());
  EXPECT_TRUE(core.sources.empty());
  EXPECT_EQ(core.found, 0u);
}

TEST(RegistryImport, EveryEntryCheckWithItsReason) {
  testing::TempDir home;
  write_text(home / ".config/Claude/claude_desktop_config.json", R"({"mcpServers":{
    "remote": {"url": "https://x", "command": "npx"},
    "http": {"type": "HTTP", "command": "npx"},
    "sse": {"type": "Sse"},
    "stdio": {"type": "stdio", "command": "npx", "args": ["a"], "env": {"K": "v"}},
    "notobj": 3,
    "nocmd": {"command": "   "},
    "badcmd": {"command": null},
    "badargs": {"command": "x", "args": "a"},
    "badarg": {"command": "x", "args": [1]},
    "badcwd": {"command": "x", "cwd": 3},
    "blankcwd": {"command": "x", "cwd": "  "},
    "badenv": {"command": "x", "env": []},
    "badenvvalue": {"command": "x", "env": {"A": 1}},
    "typenum": {"type": 5, "command": "x", "args": null, "cwd": null, "env": null}
  }})");
  auto read = read_sources(home.path(), home / ".config", false);
  auto core = import_core(read.sources);
  EXPECT_EQ(core.sources, std::vector<std::string>{"Claude Desktop"});
  EXPECT_EQ(core.found, 14u);
  std::map<std::string, std::string> reasons;
  for (const auto& s : core.skipped) {
    EXPECT_EQ(s.source, "Claude Desktop");
    reasons[s.name] = s.reason;
  }
  EXPECT_EQ(reasons["remote"], "remote server (has a url); the app hosts stdio MCP servers only");
  EXPECT_EQ(reasons["http"], "'HTTP' transport not supported; the app hosts stdio MCP servers only");
  EXPECT_EQ(reasons["sse"], "'Sse' transport not supported; the app hosts stdio MCP servers only");
  EXPECT_EQ(reasons["notobj"], "not a server object");
  EXPECT_EQ(reasons["nocmd"], "no command (a stdio server is required)");
  EXPECT_EQ(reasons["badcmd"], "malformed command (expected a string)");
  EXPECT_EQ(reasons["badargs"], "malformed args (expected an array)");
  EXPECT_EQ(reasons["badarg"], "malformed args (every arg must be a string)");
  EXPECT_EQ(reasons["badcwd"], "malformed cwd (expected a string)");
  EXPECT_EQ(reasons["blankcwd"], "malformed cwd (expected a non-empty path)");
  EXPECT_EQ(reasons["badenv"], "malformed env (expected an object of NAME: value)");
  EXPECT_EQ(reasons["badenvvalue"], "malformed env (every value must be a string)");
  ASSERT_EQ(core.configs.size(), 2u);
  EXPECT_EQ(core.configs[0].name, "stdio");
  EXPECT_EQ(core.configs[0].env.at("K"), "v");
  EXPECT_EQ(core.configs[1].name, "typenum");
}

TEST(RegistryImport, DuplicatesCollapseConflictsSkipAndProjectsAreRead) {
  testing::TempDir home;
  const auto project_a = home / "code/alpha";
  const auto project_b = home / "code/beta/";
  write_text(home / ".claude.json", fmt::format(R"({{
    "mcpServers": {{"same": {{"command": "npx", "args": ["s"]}}}},
    "projects": {{
      "{}": {{"mcpServers": {{"same": {{"command": "npx", "args": ["s"]}}, "clash": {{"command": "a"}}}}}},
      "{}": {{"mcpServers": {{"clash": {{"command": "b"}}}}}}
    }}}})",
                                                 project_a.string(), project_b.string()));
  write_text(project_a / ".mcp.json", R"({"mcpServers":{"repo-server":{"command":"./run-me.sh"}}})");
  write_text(project_b / ".mcp.json", "{broken");

  auto read = read_sources(home.path(), home / ".config", true);
  ASSERT_EQ(read.skipped.size(), 1u);
  EXPECT_EQ(read.skipped[0].name, "(entire file)");
  EXPECT_EQ(read.skipped[0].source, ".mcp.json (beta)") << "the folder named, its trailing \"/\" aside";
  EXPECT_TRUE(read.skipped[0].reason.starts_with("could not parse " + (project_b / ".mcp.json").string()));
  auto core = import_core(read.sources);
  EXPECT_EQ(core.sources, (std::vector<std::string>{"Claude Code", ".mcp.json (alpha)"}));
  EXPECT_EQ(core.found, 5u);
  ASSERT_EQ(core.configs.size(), 3u);
  EXPECT_EQ(core.configs[0].name, "same");
  EXPECT_EQ(core.config_sources[0], "Claude Code (user)");
  EXPECT_EQ(core.configs[1].name, "clash");
  EXPECT_EQ(core.configs[1].command, "a");
  ASSERT_EQ(core.skipped.size(), 1u);
  EXPECT_EQ(core.skipped[0].source, "Claude Code (project: beta)");
  EXPECT_EQ(core.skipped[0].reason,
            "conflicts with the same server name from Claude Code (project: alpha); rename one server so both project "
            "contexts stay explicit");

  // Discovery shows the repository's own server too, so its command is seen before Import.
  auto listed = discover_importable(home.path(), home / ".config");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[2].name, "repo-server");
  EXPECT_EQ(listed[2].command, "./run-me.sh");
  EXPECT_EQ(listed[2].source, ".mcp.json (alpha)");
}

// A user file that cannot be used is one skip for the whole file, and then no project is read.
TEST(RegistryImport, UnusableUserFileIsOneSkipAndNoProjects) {
  struct Case {
    std::string text;  // written at ~/.claude.json; empty: a folder stands there
    const char* reason;
  } cases[] = {
      {"not json", "could not parse "},
      {R"({"mcpServers":{}, "projects":{"/p":{}}} trailing)", "could not parse "},
      // Not UTF-8: the file cannot be read as text.
      {"{\"mcpServers\":{\"caf\xe9\":{\"command\":\"x\"}},\"projects\":{\"/p\":{}}}", "could not read "},
      {"", "could not read "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::TempDir home;
    std::string text = c.text;  // "/p" names the project folder below
    if (auto at = text.find("\"/p\""); at != std::string::npos) text.replace(at + 1, 2, (home / "p").string());
    if (text.empty()) fs::create_directories(home / ".claude.json");
    else write_text(home / ".claude.json", text);
    write_text(home / "p/.mcp.json", R"({"mcpServers":{"s":{"command":"x"}}})");
    auto read = read_sources(home.path(), std::nullopt, true);
    ASSERT_EQ(read.skipped.size(), 1u);
    EXPECT_EQ(read.skipped[0].name, "(entire file)");
    EXPECT_EQ(read.skipped[0].source, "Claude Code");
    EXPECT_TRUE(read.skipped[0].reason.starts_with(c.reason + (home / ".claude.json").string() + ": "))
        << read.skipped[0].reason;
    EXPECT_TRUE(read.sources.empty());
    EXPECT_TRUE(discover_importable(home.path(), std::nullopt).empty());
  }
}

// A file that is not JSON is skipped with our own sentence naming the line and column; the
// parser's words go to the log only.
TEST(RegistryImport, AnUnparseableFileSaysWhereInItsOwnWords) {
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"not json", "the file is not valid JSON at line 1 column 2"},
      {"{\n  \"mcpServers\": {,}\n}", "the file is not valid JSON at line 2 column 18"},
      {R"({"mcpServers":{}} x)", "the file is not valid JSON at line 1 column 19"},
      {"{\"mcpServers\": {", "the file ends before its JSON does at line 1 column 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::TempDir home;
    testing::LogCapture logs;
    write_text(home / ".claude.json", c.text);
    auto read = read_sources(home.path(), std::nullopt, false);
    ASSERT_EQ(read.skipped.size(), 1u);
    EXPECT_EQ(read.skipped[0].reason, "could not parse " + (home / ".claude.json").string() + ": " + c.why);
    EXPECT_TRUE(logs.contains("[mcp-import] could not parse " + (home / ".claude.json").string() + ": [json.exception"));
  }
}

}  // namespace
}  // namespace velmoria::mcp_host
