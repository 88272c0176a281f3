/*
 * Collects MCP server definitions from other programs' configuration files and reduces them to one
 * launch configuration per name. read_sources turns each file into a parsed document or a skip;
 * import_core flattens the documents into entries, maps each to a configuration and settles name
 * clashes; discover_importable runs both and keeps what is needed for display. Order carries
 * meaning throughout: the first usable entry of a name wins, so the order of sources and the
 * sorting inside them decide the result. Nothing is launched or registered here.
 */
#include "mcp_host/import.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::mcp_host {
namespace fs = std::filesystem;

namespace {

// A server as found, before any check: `value` may be any JSON, and `label` says where it came
// from for skip reasons.
struct FoundEntry {
  std::string name;
  std::string label;
  Json value;
};

struct ConfigParseFailure {
  std::string sentence;  // ours: what is wrong and where
  std::string detail;    // the parser's own message, for the log
};

Expected<Json, ConfigParseFailure> parsed_config(std::string_view text) {
  // Runs ahead of the parser; its refusal serves as both the member's sentence and the log detail.
  if (auto refused = check_json_text(text); !refused)
    return std::unexpected(ConfigParseFailure{refused.error().message, refused.error().message});
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // The parser counts bytes from 1 and reports the end of input as one past the last. For the 5
    // bytes {"a": it stops at byte 6, and 6 > 5 means the file was cut short.
    const std::string_view what = e.byte > text.size() ? "the file ends before its JSON does" : "the file is not valid JSON";
    return std::unexpected(ConfigParseFailure{fmt::format("{} at {}", what, parse_position(text, e.byte)), e.what()});
  } catch (const Json::exception& e) {
    // The library's other exceptions carry no byte position, so the sentence names none.
    return std::unexpected(ConfigParseFailure{"the file is not valid JSON", e.what()});
  }
}

void read_one_source(const std::string& label, SourceKind kind, const fs::path& path, ReadSources& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;  // absent: not a problem
  auto text = read_file(path);
  if (!text) {
    // A file-level problem has no server name, so a fixed phrase takes its place in the list of
    // skips.
    out.skipped.push_back({"(entire file)", label, fmt::format("could not read {}: {}", path.string(), text.error().display())});
    return;
  }
  // Checked before parsing and worded as the system's EILSEQ error, so bad encoding reads as a
  // failed read and not as broken JSON.
  if (!text::is_valid_utf8(*text)) {
    out.skipped.push_back({"(entire file)", label, fmt::format("could not read {}: {}", path.string(), IoError{"", EILSEQ}.display())});
    return;
  }
  auto json = parsed_config(*text);
  if (!json) {
    // The member reads where the file stops being JSON; the parser's own words go to the log.
    log_line("[mcp-import] could not parse {}: {}", path.string(), json.error().detail);
    out.skipped.push_back({"(entire file)", label, fmt::format("could not parse {}: {}", path.string(), json.error().sentence)});
    return;
  }
  out.sources.push_back({label, std::move(*json), kind});
}

// Members of `mcpServers`, in ascending byte order of their names.
void collect_from_map(const Json& value, const std::string& label, std::vector<FoundEntry>& out) {
  // A document without a usable `mcpServers` object simply adds nothing; it is not reported as a
  // skip.
  if (!value.is_object()) return;
  auto servers = value.find("mcpServers");
  if (servers == value.end() || !servers->is_object()) return;
  // Holds pointers into `value` to avoid copying while sorting; each member is copied only when it
  // becomes an entry.
  std::vector<std::pair<std::string, const Json*>> members;
  for (const auto& [name, member] : servers->items()) members.emplace_back(name, &member);
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, member] : members) out.push_back({name, label, *member});
}

// The projects of a Claude Code user file, in key order.
std::vector<std::pair<std::string, const Json*>> projects_of(const Json& document) {
  // The pointers refer into `document`, so the caller must keep it alive and unchanged while using
  // the result.
  std::vector<std::pair<std::string, const Json*>> out;
  if (!document.is_object()) return out;
  auto projects = document.find("projects");
  if (projects == document.end() || !projects->is_object()) return out;
  for (const auto& [path, project] : projects->items()) out.emplace_back(path, &project);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// Gives either a complete configuration or the reason for the skip. The remote checks come before
// the command check, so a server with a url and no command is reported as remote, not as lacking a
// command. A null url, args, cwd or env counts as absent.
Expected<McpConfig, std::string> map_entry(const FoundEntry& entry) {
  const Json& v = entry.value;
  if (!v.is_object()) return std::unexpected(std::string("not a server object"));
  if (auto url = v.find("url"); url != v.end() && !url->is_null())
    return std::unexpected(std::string("remote server (has a url); the app hosts stdio MCP servers only"));
  if (auto type = v.find("type"); type != v.end() && type->is_string()) {
    static constexpr std::array<std::string_view, 7> remote{"sse", "http", "https", "ws", "wss", "websocket", "streamable-http"};
    // Compared in lower case but quoted as written: "SSE" is refused with 'SSE' in the reason. A
    // type outside the list, such as "stdio", or one that is not a string, passes.
    const auto& written = type->get_ref<const std::string&>();
    if (std::find(remote.begin(), remote.end(), text::ascii_lower(written)) != remote.end())
      return std::unexpected(fmt::format("'{}' transport not supported; the app hosts stdio MCP servers only", written));
  }
  McpConfig config;
  config.name = entry.name;
  auto command = v.find("command");
  // A command of whitespace alone counts as missing, while null or a number is malformed. An
  // accepted command is kept as written, without trimming.
  if (command == v.end() || (command->is_string() && blank(command->get_ref<const std::string&>())))
    return std::unexpected(std::string("no command (a stdio server is required)"));
  if (!command->is_string()) return std::unexpected(std::string("malformed command (expected a string)"));
  config.command = command->get<std::string>();
  if (auto args = v.find("args"); args != v.end() && !args->is_null()) {
    if (!args->is_array()) return std::unexpected(std::string("malformed args (expected an array)"));
    for (const auto& arg : *args) {
      // One bad argument refuses the whole server, since dropping it would launch a different
      // command from the one configured.
      if (!arg.is_string()) return std::unexpected(std::string("malformed args (every arg must be a string)"));
      config.args.push_back(arg.get<std::string>());
    }
  }
  if (auto cwd = v.find("cwd"); cwd != v.end() && !cwd->is_null()) {
    if (!cwd->is_string()) return std::unexpected(std::string("malformed cwd (expected a string)"));
    if (blank(cwd->get_ref<const std::string&>())) return std::unexpected(std::string("malformed cwd (expected a non-empty path)"));
    config.cwd = cwd->get<std::string>();
  }
  if (auto env = v.find("env"); env != v.end() && !env->is_null()) {
    if (!env->is_object()) return std::unexpected(std::string("malformed env (expected an object of NAME: value)"));
    for (const auto& [name, value] : env->items()) {
      // Values are not converted: {"PORT": 8080} refuses the entry, {"PORT": "8080"} is taken.
      if (!value.is_string()) return std::unexpected(std::string("malformed env (every value must be a string)"));
      config.env[name] = value.get<std::string>();
    }
  }
  return config;
}

// The name is left out because callers compare entries that already share it. The order of
// arguments counts.
bool same_launch(const McpConfig& a, const McpConfig& b) {
  return a.command == b.command && a.args == b.args && a.cwd == b.cwd && a.env == b.env;
}

}  // namespace

std::string path_basename(std::string_view path) {
  // "~/proj/" names the folder "proj", as "~/proj" does.
  const auto end = path.find_last_not_of("/\\");
  // "/work/proj/" is first cut to "/work/proj" and then gives "proj". A path of separators alone,
  // such as "//", gives an empty string.
  path = end == std::string_view::npos ? std::string_view{} : path.substr(0, end + 1);
  auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

ReadSources read_sources(const std::optional<fs::path>& home, const std::optional<fs::path>& desktop_folder,
                         bool include_projects) {
  ReadSources out;
  if (home) {
    const auto user_file = *home / ".claude.json";
    read_one_source("Claude Code", SourceKind::ClaudeCodeUser, user_file, out);
    if (include_projects) {
      // Read a second time on its own: a failure here only means no project files.
      if (auto text = read_file(user_file)) {
        if (auto json = parse_json(*text)) {
          // Each key is the project's folder path. Labels show only its last segment, so projects
          // in equally named folders share a label.
          for (const auto& [project, value] : projects_of(*json))
            read_one_source(fmt::format(".mcp.json ({})", path_basename(project)), SourceKind::ProjectFile,
                            fs::path(project) / ".mcp.json", out);
        }
      }
    }
  }
  if (desktop_folder)
    read_one_source("Claude Desktop", SourceKind::ClaudeDesktop, *desktop_folder / "Claude" / "claude_desktop_config.json", out);
  return out;
}

ImportCore import_core(const std::vector<ImportSource>& sources) {
  ImportCore out;
  std::vector<FoundEntry> entries;
  for (const auto& source : sources) {
    out.sources.push_back(source.label);
    // The user file's own servers are collected before those of its projects, so on a name clash
    // the user-wide one is kept.
    if (source.kind == SourceKind::ClaudeCodeUser) {
      collect_from_map(source.document, fmt::format("{} (user)", source.label), entries);
      for (const auto& [project, value] : projects_of(source.document))
        collect_from_map(*value, fmt::format("{} (project: {})", source.label, path_basename(project)), entries);
    } else {
      collect_from_map(source.document, source.label, entries);
    }
  }
  std::map<std::string, std::pair<std::size_t, std::string>> accepted;  // name -> (index, where found)
  for (const auto& entry : entries) {
    // Counted before mapping, so skipped and repeated entries are included. It stops at the
    // maximum instead of wrapping to 0.
    if (out.found < UINT32_MAX) ++out.found;
    auto config = map_entry(entry);
    if (!config) {
      out.skipped.push_back({entry.name, entry.label, config.error()});
      continue;
    }
    // Only mapped entries claim a name; a refused one leaves it free for a later source. A repeat
    // with the same launch is dropped silently: two equal "db" entries and one remote server give
    // found 3, one configuration and one skip.
    auto first = accepted.find(entry.name);
    if (first == accepted.end()) {
      // The size is taken before the push below, so it is the index the new configuration will
      // get.
      accepted.emplace(entry.name, std::pair{out.configs.size(), entry.label});
      out.configs.push_back(std::move(*config));
      // Must grow together with configs: discover_importable pairs the two lists by index.
      out.config_sources.push_back(entry.label);
    } else if (!same_launch(out.configs[first->second.first], *config)) {
      out.skipped.push_back({entry.name, entry.label,
                             fmt::format("conflicts with the same server name from {}; rename one server so both project "
                                         "contexts stay explicit",
                                         first->second.second)});
    }
  }
  return out;
}

std::vector<ImportableServer> discover_importable(const std::optional<fs::path>& home,
                                                  const std::optional<fs::path>& desktop_folder) {
  // Project files are always included here. Skips from reading and from mapping are both left out
  // of the result, which lists only usable servers.
  auto read = read_sources(home, desktop_folder, true);
  auto core = import_core(read.sources);
  std::vector<ImportableServer> out;
  for (std::size_t i = 0; i < core.configs.size(); ++i)
    out.push_back({core.configs[i].name, core.configs[i].command, core.configs[i].args, core.config_sources[i]});
  return out;
}

}  // namespace velmoria::mcp_host
