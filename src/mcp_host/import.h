// Tool servers configured in other programs on this machine: the Claude Code user file
// (~/.claude.json), the `.mcp.json` of each project it lists, and the Claude Desktop file
// ($XDG_CONFIG_HOME/Claude/claude_desktop_config.json). Reading and mapping never fail as a whole:
// every problem becomes a skip with its reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "mcp_host/registry.h"

namespace velmoria::mcp_host {

enum class SourceKind { ClaudeCodeUser, ClaudeDesktop, ProjectFile };

struct ImportSource {
  std::string label;
  Json document;
  SourceKind kind = SourceKind::ClaudeCodeUser;
};

struct SkippedServer {
  std::string name;
  std::string source;
  std::string reason;
  bool operator==(const SkippedServer&) const = default;
  VELMORIA_RECORD(SkippedServer, " One server or file the import refused, with why.")
  static constexpr auto fields() {
    return std::tuple{field("name", &SkippedServer::name), field("source", &SkippedServer::source),
                      field("reason", &SkippedServer::reason)};
  }
};

struct ReadSources {
  std::vector<ImportSource> sources;
  std::vector<SkippedServer> skipped;  // files that could not be read or parsed
};

// `home` holds ".claude.json"; `desktop_folder` is the folder holding "Claude/claude_desktop_config.json".
ReadSources read_sources(const std::optional<std::filesystem::path>& home,
                         const std::optional<std::filesystem::path>& desktop_folder, bool include_projects);

struct ImportCore {
  std::vector<McpConfig> configs;
  std::vector<std::string> config_sources;  // where each configuration was found
  std::vector<SkippedServer> skipped;
  std::uint32_t found = 0;
  std::vector<std::string> sources;
};
ImportCore import_core(const std::vector<ImportSource>& sources);

// The last segment of a path split at "/" and "\", once trailing separators are removed.
std::string path_basename(std::string_view path);

struct ImportResult {
  std::vector<McpServerEntry> imported;
  std::vector<SkippedServer> skipped;
  std::uint32_t found = 0;
  std::vector<std::string> sources;
  VELMORIA_RECORD(ImportResult, " What the fleet import registered, skipped and read.")
  static constexpr auto fields() {
    return std::tuple{field("imported", &ImportResult::imported, " Each server that was registered, with its secret key names only (the values stay in the\n"
                        " keychain)."), field("skipped", &ImportResult::skipped, " Each entry that was never persisted (malformed, unsupported or not registrable), with its\n"
                                          " reason."),
                      field("found", &ImportResult::found, " Entries found in all parsed files."),
                      field("sources", &ImportResult::sources, " The labels of the configuration files that existed and parsed.")};
  }
};

struct ImportableServer {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::string source;
  VELMORIA_RECORD(ImportableServer, " One server the import would register: every command is shown before Import.")
  static constexpr auto fields() {
    return std::tuple{field("name", &ImportableServer::name), field("command", &ImportableServer::command),
                      field("args", &ImportableServer::args),
                      field("source", &ImportableServer::source, " Where it was found.")};
  }
};

// Everything the import would register, projects' files included, so that every command the
// import would run is shown before the member confirms it.
std::vector<ImportableServer> discover_importable(const std::optional<std::filesystem::path>& home,
                                                  const std::optional<std::filesystem::path>& desktop_folder);

}  // namespace velmoria::mcp_host
