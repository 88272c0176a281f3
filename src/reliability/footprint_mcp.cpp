/*
 * Measures how much memory tool-server processes started under this application use, working from
 * a folder laid out like /proc. tool_server_samples() picks the servers out by command line and
 * adds their ancestors, because census() needs those parent links to tell descendants from
 * orphans. census() then works on that list alone, without reading any files, and mcp_footprint()
 * joins the two steps with the budget taken from the context. launch_line() turns the finished
 * footprint into one line of text. Nothing is kept between calls, so each footprint is a fresh
 * snapshot.
 */
#include "reliability/footprint_mcp.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "core/atomic_file.h"
#include "core/text/utf8.h"
#include "reliability/env_number.h"

namespace velmoria::reliability {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The pieces are views into `line`, so the text behind it must outlive them. Runs of whitespace
// give no empty tokens, and a blank line gives an empty list.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Empty pieces are kept: "a//b" split on "/" gives "a", "" and "b". The loop runs one step past
// the last character to push the final piece, so the result holds at least one piece even for
// empty input; tool_server_signature() relies on that when it calls back().
std::vector<std::string_view> split_any(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The test is on the end of a piece: "github-mcp" and "files_mcp" pass, while a bare "mcp" does
// not.
bool names_tool_server(std::string_view piece) {
  std::string l = lower(piece);
  return l.size() >= 4 && (l.ends_with("-mcp") || l.ends_with("_mcp"));
}

// Expects text that is already lower case; the markers may stand anywhere inside it.
bool has_marker(const std::string& lowered) {
  return lowered.find("modelcontextprotocol") != std::string::npos || lowered.find("mcp-server") != std::string::npos ||
         lowered.find("fastmcp") != std::string::npos || lowered.find("mcp-remote") != std::string::npos;
}

std::string cut(std::string_view s, std::size_t n) {
  // Cut at a character boundary: 28 characters, not bytes.
  std::size_t chars = 0, i = 0;
  while (i < s.size() && chars < n) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte of a UTF-8 sequence tells its length. A sequence broken off at the end of the
    // text would carry `i` past it, which is why the final substr takes the smaller of `i` and the
    // size.
    i += c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    ++chars;
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

// Every name and marker is_tool_server() knows holds "mcp", but the protocol's own name: a command
// line with neither (in any case) is passed over unread, as most of a machine's processes are.
// Bytes beyond ASCII and the arguments' NUL separators change neither, so raw lines may be asked.
bool mentions_mcp(std::string_view text) {
  // Characters are lowered one at a time as they are compared, so no copy of the command line is
  // made. The word given to holds_at() must itself be lower case.
  auto lower_at = [&](std::size_t i) { return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))); };
  auto holds_at = [&](std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if (lower_at(at + k) != word[k]) return false;
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower_at(i) != 'm') continue;
    if (holds_at(i, "mcp") || holds_at(i, "modelcontextprotocol")) return true;
  }
  return false;
}

// Saturates instead of wrapping: comparing `a` with max - b finds the overflow before the addition
// is done.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
std::uint32_t add32(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

}  // namespace

// The setting is in megabytes, while the rest of the code counts in bytes.
std::uint64_t mcp_rss_budget_bytes(const Context& context) {
  return megabytes_to_bytes(env_u64(context, "VELMORIA_MCP_RSS_BUDGET_MB", 1500));
}

// Both kinds of slash end a folder name, so "C:\tools\Node.exe" and "/usr/bin/node" both give
// "node". Text that ends in a slash gives an empty name, which callers must expect.
std::string command_basename(std::string_view text) {
  auto slash = text.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? text : text.substr(slash + 1);
  while (base.ends_with(".exe")) base.remove_suffix(4);
  return lower(base);
}

bool is_tool_server(std::string_view command_line) {
  if (!mentions_mcp(command_line)) return false;
  auto tokens = tokens_of(command_line);
  if (tokens.empty()) return false;
  // An agent's own command line may name tool servers in its arguments, so the program name is
  // checked before the other tokens can make the agent count as a server.
  std::string program = command_basename(tokens[0]);
  for (std::string_view agent : {"claude", "claude-rotate", "codex", "gemini", "ollama"})
    if (program == agent) return false;
  for (auto token : tokens) {
    // Text inside an option, such as "--config=my-mcp", does not count, but an option's value in a
    // token of its own is still read.
    if (token.starts_with('-')) continue;
    if (has_marker(lower(token))) return true;
    // Dots separate too, so that a script such as "github-mcp.js" yields the piece "github-mcp".
    for (auto piece : split_any(token, "/\\."))
      if (names_tool_server(piece)) return true;
  }
  return false;
}

// The first token that matches decides the group, with the protocol's package name tried before
// the suffix and the suffix before the looser markers. Processes with equal signatures are added
// together by census(), so a change here changes how they are grouped.
std::string tool_server_signature(std::string_view command_line) {
  auto tokens = tokens_of(command_line);
  for (auto token : tokens) {
    if (token.starts_with('-')) continue;
    std::string l = lower(token);
    if (l.find("modelcontextprotocol") != std::string::npos) {
      // "@modelcontextprotocol/server-github" splits into "", "modelcontextprotocol" and
      // "server-github", and the last piece becomes the signature. A trailing separator leaves
      // that piece empty, hence the fallback below.
      auto pieces = split_any(token, "/@");
      std::string last = lower(pieces.back());
      return last.empty() ? std::string("modelcontextprotocol") : last;
    }
    for (auto piece : split_any(token, "/\\."))
      if (names_tool_server(piece)) return lower(piece);
    if (l.find("mcp-server") != std::string::npos || l.find("fastmcp") != std::string::npos ||
        l.find("mcp-remote") != std::string::npos) {
      // Takes the first path part that holds "mcp": "/opt/mcp-server-git/run.js" gives
      // "mcp-server-git".
      for (auto piece : split_any(token, "/\\")) {
        std::string p = lower(piece);
        if (p.find("mcp") != std::string::npos) return cut(p, 28);
      }
    }
  }
  if (tokens.empty()) return "mcp";
  std::string base = command_basename(tokens[0]);
  return base.empty() ? std::string("mcp") : cut(base, 28);
}

McpFootprint census(std::uint32_t own_pid, const std::vector<ProcessSample>& samples, std::uint64_t budget) {
  McpFootprint f;
  f.rss_budget_bytes = budget;
  std::unordered_set<std::uint32_t> live;
  // Keyed by parent pid, whether or not that parent has a sample of its own.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
  for (const auto& s : samples) {
    live.insert(s.pid);
    if (s.parent_pid) children[*s.parent_pid].push_back(s.pid);
  }
  std::unordered_set<std::uint32_t> descendants;
  std::vector<std::uint32_t> work{own_pid};
  // Walks down from this process with an explicit stack. A pid is pushed only when it is newly
  // inserted, so the walk ends even if the parent links form a loop, and this process is not
  // counted as its own descendant.
  while (!work.empty()) {
    auto pid = work.back();
    work.pop_back();
    auto it = children.find(pid);
    if (it == children.end()) continue;
    for (auto child : it->second)
      if (child != own_pid && descendants.insert(child).second) work.push_back(child);
  }
  std::unordered_map<std::string, McpSignature> groups;
  for (const auto& s : samples) {
    if (!is_tool_server(s.command_line)) continue;
    // Orphans are counted before the descendant filter, so they may belong to any application. A
    // server whose parent could not be read counts as one too.
    if (!s.parent_pid || *s.parent_pid == 1 || !live.contains(*s.parent_pid)) f.orphan_count = add32(f.orphan_count, 1);
    if (!descendants.contains(s.pid)) continue;
    f.rss_bytes = add(f.rss_bytes, s.rss_bytes);
    std::string signature = tool_server_signature(s.command_line);
    auto& group = groups[signature];
    group.signature = signature;
    group.count = add32(group.count, 1);
    group.rss_bytes = add(group.rss_bytes, s.rss_bytes);
  }
  // The process count is summed over every group here, before the list is cut to eight, so the
  // totals also cover groups that are dropped from it.
  for (auto& [name, group] : groups) {
    f.process_count = add32(f.process_count, group.count);
    f.by_signature.push_back(std::move(group));
  }
  // The map gives its groups in no fixed order; breaking memory ties by name makes the result
  // repeatable.
  std::sort(f.by_signature.begin(), f.by_signature.end(), [](const McpSignature& a, const McpSignature& b) {
    if (a.rss_bytes != b.rss_bytes) return a.rss_bytes > b.rss_bytes;
    return a.signature < b.signature;
  });
  if (f.by_signature.size() > 8) f.by_signature.resize(8);
  // A budget of zero turns both flags off. With 1500 MB the warning starts at about 1200 MB, and a
  // footprint over budget has `warn` set as well.
  f.warn = budget > 0 && static_cast<double>(budget) * 0.8 <= static_cast<double>(f.rss_bytes);
  f.over_budget = budget > 0 && f.rss_bytes >= budget;
  return f;
}

namespace {

// The whole name must be a decimal number that fits 32 bits, so entries such as "self" or "12a"
// are passed over.
std::optional<std::uint32_t> pid_of(std::string_view name) {
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return pid;
}

// /proc separates arguments with NUL bytes. The trailing ones go first, so that they do not turn
// into spaces at the end; an argument that holds spaces later reads as several tokens.
std::string command_line_of(std::string raw) {
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  std::replace(raw.begin(), raw.end(), '\0', ' ');
  return text::repair_utf8(raw);
}

// The parent and resident size of one process whose command line is read; none when its files
// cannot be read (it ended meanwhile).
std::optional<ProcessSample> sample_of(const std::filesystem::path& base, std::uint32_t pid, std::string command_line) {
  ProcessSample s;
  s.pid = pid;
  // A process can end at any point of these reads (they then fail with ESRCH): it is skipped.
  auto stat_text = read_file(base / "stat");
  auto statm_text = read_file(base / "statm");
  if (!stat_text || !statm_text) return std::nullopt;
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so read after the last ')'.
  const std::string& line = *stat_text;
  auto close = line.rfind(')');
  if (close != std::string::npos) {
    // For "42 (a b) S 7 ..." this reads state "S" and parent 7. If the fields do not parse, the
    // parent stays unset.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = -1;
    if (rest >> state >> parent && parent >= 0) s.parent_pid = static_cast<std::uint32_t>(parent);
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  std::istringstream sizes(*statm_text);
  std::uint64_t size = 0, resident = 0;
  // The second number in statm counts resident pages: 1000 pages of 4096 bytes give 4096000 bytes.
  if (sizes >> size >> resident) s.rss_bytes = resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
  s.command_line = std::move(command_line);
  return s;
}

}  // namespace

std::vector<ProcessSample> live_samples(const std::filesystem::path& proc_root) {
  std::vector<ProcessSample> out;
  DIR* proc = ::opendir(proc_root.c_str());
  // A folder that cannot be opened gives the same answer as one without processes: an empty list.
  if (!proc) return out;
  while (dirent* entry = ::readdir(proc)) {
    const auto pid = pid_of(entry->d_name);
    if (!pid) continue;
    const std::filesystem::path base = proc_root / entry->d_name;
    auto cmdline_text = read_file(base / "cmdline");
    if (!cmdline_text) continue;
    if (auto s = sample_of(base, *pid, command_line_of(std::move(*cmdline_text)))) out.push_back(std::move(*s));
  }
  ::closedir(proc);
  return out;
}

std::optional<std::vector<ProcessSample>> tool_server_samples(const std::filesystem::path& proc_root,
                                                              std::stop_token stop) {
  std::vector<ProcessSample> out;
  // Shared by the outer loop and the climb through ancestors, so a process enters the list once; a
  // second entry would double its memory in census().
  std::unordered_set<std::uint32_t> sampled;
  DIR* proc = ::opendir(proc_root.c_str());
  if (!proc) return out;
  while (dirent* entry = ::readdir(proc)) {
    if (stop.stop_requested()) {
      ::closedir(proc);
      return std::nullopt;
    }
    const auto pid = pid_of(entry->d_name);
    if (!pid || sampled.contains(*pid)) continue;
    const std::filesystem::path base = proc_root / entry->d_name;
    auto cmdline_text = read_file(base / "cmdline");
    // The raw bytes are checked first, which spares most processes the clean-up of their command
    // line and the two further reads.
    if (!cmdline_text || !mentions_mcp(*cmdline_text)) continue;
    std::string command_line = command_line_of(std::move(*cmdline_text));
    if (!is_tool_server(command_line)) continue;
    auto s = sample_of(base, *pid, std::move(command_line));
    if (!s) continue;
    sampled.insert(*pid);
    // Copied out before the sample is moved into the list.
    std::optional<std::uint32_t> parent = s->parent_pid;
    out.push_back(std::move(*s));
    // Its ancestors, up to one already seen or one that is gone: whether it descends from this
    // process, and whether its parent still lives, is read from them as from the whole list.
    while (parent && *parent != 0 && !sampled.contains(*parent)) {
      // For server 900 under 800 under 1, the list gains 900, 800 and 1, and the parent 0 of
      // process 1 ends the climb.
      const std::string name = std::to_string(*parent);
      const std::filesystem::path up = proc_root / name;
      auto up_cmdline = read_file(up / "cmdline");
      if (!up_cmdline) break;
      auto a = sample_of(up, *parent, command_line_of(std::move(*up_cmdline)));
      if (!a) break;
      sampled.insert(*parent);
      parent = a->parent_pid;
      out.push_back(std::move(*a));
    }
  }
  ::closedir(proc);
  return out;
}

std::vector<ProcessSample> tool_server_samples(const std::filesystem::path& proc_root) {
  // A default stop token can never be asked to stop, so the optional always holds a list.
  return *tool_server_samples(proc_root, std::stop_token{});
}

std::optional<McpFootprint> mcp_footprint(const Context& context, std::stop_token stop) {
  std::uint64_t budget = mcp_rss_budget_bytes(context);
  auto samples = tool_server_samples("/proc", std::move(stop));
  if (!samples) return std::nullopt;
  // With no servers found there is nothing for census() to count; the budget is still filled in
  // for the caller.
  if (samples->empty()) {
    McpFootprint f;
    f.rss_budget_bytes = budget;
    return f;
  }
  return census(static_cast<std::uint32_t>(::getpid()), *samples, budget);
}

McpFootprint mcp_footprint(const Context& context) { return *mcp_footprint(context, std::stop_token{}); }

std::optional<std::string> launch_line(const McpFootprint& f) {
  if (f.process_count == 0 && f.orphan_count == 0) return std::nullopt;
  // Over budget is tested first, since `warn` is then set too.
  std::string flag = f.over_budget ? " — OVER BUDGET (pool/defer spawns)" : f.warn ? " — nearing budget" : "";
  std::string orphans =
      f.orphan_count > 0
          ? fmt::format(" — WARNING: {} orphaned MCP proc(es) (a crashed agent did not reap its children)", f.orphan_count)
          : std::string();
  // Dividing by 1048576 rounds down, so 1.9 MB is shown as 1 MB.
  return fmt::format("[footprint:mcp] {} MCP server process(es), {} MB / {} MB budget{}{}", f.process_count,
                     f.rss_bytes / 1048576, f.rss_budget_bytes / 1048576, flag, orphans);
}

}  // namespace velmoria::reliability
