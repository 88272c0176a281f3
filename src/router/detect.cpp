/*
 * Finds the supported programs on the effective PATH, then asks each one found for its version and
 * checks the local model servers' ports. The lookup runs first and in sequence; the slower probes
 * then run on one thread per row, and the version floor is judged after those threads have joined.
 * Access to the machine goes through ProbeEnv, so the detection logic also works with another
 * implementation. The only state kept here is the mutex-guarded list of kinds found earlier in
 * this process, which the default environment's lookup fills.
 */
#include "router/detect.h"

#include <algorithm>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <limits>
#include <thread>

#include "core/child_process.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"
#include "reliability/hang_watchdog.h"
#include "router/path_resolver.h"

namespace velmoria::router {
namespace {

constexpr std::string_view kProbeClass = "cli-version";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole text must be a decimal number from 1 to 65535. "0", "70000" and "1234x" all yield
// none, as does an unset variable, and the caller then keeps its default port.
std::optional<std::uint16_t> port_setting(const Context& context, std::string_view name) {
  auto text = context.var(name);
  if (!text || text->empty()) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// `parts` of a version: each dot-separated piece's leading digits (0 when none or too large).
std::optional<std::vector<std::uint64_t>> parts(std::string_view version) {
  // Only the first character of the whole version is required to be a digit: "v1.2" yields none,
  // while "1.x.3" becomes 1, 0, 3.
  if (version.empty() || !is_digit(version.front())) return std::nullopt;
  std::vector<std::uint64_t> out;
  while (true) {
    auto dot = version.find('.');
    std::string_view piece = version.substr(0, dot);
    std::size_t digits = 0;
    while (digits < piece.size() && is_digit(piece[digits])) ++digits;
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + digits, number);
    // Text after the leading digits is ignored, so the last piece of "0.147.0-beta" counts as 0
    // and a pre-release compares equal to its release.
    out.push_back(digits == 0 || ec != std::errc() ? 0 : number);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return out;
}

// Connects without blocking so that the wait can be bounded. A refused or silent port gives false,
// and the descriptor is closed on every return.
bool connects(int family, const sockaddr* address, socklen_t length) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.get(), address, length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd waiting{fd.get(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, static_cast<int>(kConnectTimeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // A socket also becomes writable when its connection attempt fails, so poll alone proves
  // nothing; SO_ERROR holds the actual result.
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

std::string_view program_name(CliKind kind) {
  switch (kind) {
    case CliKind::Claude: return "claude";
    case CliKind::Codex: return "codex";
    case CliKind::Gemini: return "gemini";
    case CliKind::Ollama: return "ollama";
    case CliKind::LmStudio: return "lms";
  }
  return {};
}

std::optional<std::string_view> minimum_version(CliKind kind) {
  if (kind == CliKind::Codex) return "0.147.0";
  return std::nullopt;
}

LocalPorts LocalPorts::from(const Context& context) {
  LocalPorts ports;
  if (auto port = port_setting(context, "VELMORIA_OLLAMA_PORT")) ports.ollama = *port;
  if (auto port = port_setting(context, "VELMORIA_LMSTUDIO_PORT")) ports.lmstudio = *port;
  return ports;
}

// Tries the folders in order and returns the first match. With "/a::/b/" and "lms" it looks at
// /a/lms and then /b/lms: the empty entry is skipped instead of meaning the current folder, and no
// second slash is added.
std::optional<std::string> find_on_path(std::string_view path_list, std::string_view name) {
  if (path_list.empty() || name.empty()) return std::nullopt;
  while (true) {
    auto colon = path_list.find(':');
    std::string_view folder = path_list.substr(0, colon);
    if (!folder.empty()) {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0)
        return text::repair_utf8(candidate);
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_list.remove_prefix(colon + 1);
  }
}

std::optional<std::string> extract_version(std::string_view output) {
  std::size_t at = 0;
  while (at < output.size()) {
    if (!is_digit(output[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < output.size() && (is_digit(output[end]) || output[end] == '.')) ++end;
    std::string_view run = output.substr(at, end - at);
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; pieces.size() < 4;) {
      auto dot = run.find('.', start);
      pieces.push_back(run.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    // The first three pieces must each be a non-empty number that fits 32 bits, so "1..2.3" is
    // rejected. The check leaves the text alone, and leading zeros survive in the result.
    bool fits = pieces.size() >= 3;
    for (std::size_t i = 0; fits && i < 3; ++i) {
      std::uint32_t number = 0;
      auto [last, ec] = std::from_chars(pieces[i].data(), pieces[i].data() + pieces[i].size(), number);
      fits = !pieces[i].empty() && ec == std::errc() && last == pieces[i].data() + pieces[i].size();
    }
    if (fits) {
      return std::string(pieces[0]) + "." + std::string(pieces[1]) + "." + std::string(pieces[2]);
    }
    // Skips the whole rejected run, so its tail can't be mistaken for a version.
    at = end;
  }
  return std::nullopt;
}

// Compares numbers, not text: 0.99.0 is below 0.147.0 because 99 < 147. A missing position counts
// as 0, so "0.147" meets the floor "0.147.0".
std::optional<bool> version_at_least(std::string_view version, std::string_view floor) {
  auto have = parts(version);
  auto need = parts(floor);
  if (!have || !need) return std::nullopt;
  const std::size_t length = std::max(have->size(), need->size());
  for (std::size_t i = 0; i < length; ++i) {
    std::uint64_t a = i < have->size() ? (*have)[i] : 0;
    std::uint64_t b = i < need->size() ? (*need)[i] : 0;
    if (a != b) return a > b;
  }
  return true;
}

namespace {

// The kinds this process has found on the machine at least once: a program gone since is the
// member's program gone, not one never installed.
std::mutex g_seen_lock;
// Guarded by g_seen_lock. Kinds are added at most once and not removed.
std::vector<CliKind> g_seen;

// Maps the program name back to its kind; a name that belongs to no known kind leaves the list
// unchanged.
void note_found(std::string_view name) {
  for (CliKind kind : kCliKinds) {
    if (program_name(kind) != name) continue;
    const std::lock_guard hold(g_seen_lock);
    if (std::find(g_seen.begin(), g_seen.end(), kind) == g_seen.end()) g_seen.push_back(kind);
  }
}

}  // namespace

std::optional<std::string> DefaultProbeEnv::which(std::string_view name) const {
  // May block: when no PATH is cached, effective_path runs the member's login shell first.
  auto found = find_on_path(effective_path(context_), name);
  if (found) note_found(name);
  return found;
}

bool found_before(CliKind kind) {
  const std::lock_guard hold(g_seen_lock);
  return std::find(g_seen.begin(), g_seen.end(), kind) != g_seen.end();
}

// Start and end events share one id, and every outcome reaches the end event. A timeout, a
// non-zero exit, a failed start or blank output all return none; only the timeout is reported
// under its own name.
std::optional<std::string> DefaultProbeEnv::version_output(const std::string& path) const {
  const auto id = reliability::next_probe_id();
  reliability::machine_probe_event(id, "start", kProbeClass, "started");
  ChildOptions options;
  options.env = application_environment(context_);
  options.timeout = kVersionTimeout;
  options.tail_bytes = 0;
  auto ran = run_child({path, "--version"}, options);
  std::optional<std::string> output;
  std::string_view outcome = "error";
  if (ran && ran->timed_out) {
    outcome = "timeout";
  } else if (ran && ran->exit_code == 0) {
    std::string text = text::repair_utf8(ran->stdout_text);
    bool blank = true;
    for (unsigned char c : text) blank = blank && std::isspace(c);
    if (!blank) {
      output = std::move(text);
      outcome = "ok";
    }
  }
  reliability::machine_probe_event(id, "end", kProbeClass, outcome);
  return output;
}

// Tries IPv4 loopback first, then IPv6, so a server bound only to ::1 is still found. Each attempt
// has its own 500 ms limit, which makes a silent port cost up to one second.
bool DefaultProbeEnv::daemon_alive(std::uint16_t port) const {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connects(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4)) return true;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  return connects(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

// The rows must be complete before the first thread starts, because the threads hold references
// into the vector and a later push_back could move its elements.
std::vector<DetectedCli> detect_all_with(const ProbeEnv& env, LocalPorts ports) {
  std::vector<DetectedCli> rows;
  for (CliKind kind : kCliKinds) {
    auto path = env.which(program_name(kind));
    if (!path) continue;
    DetectedCli row;
    row.kind = kind;
    row.binary = std::string(program_name(kind));
    row.path = std::move(*path);
    if (auto floor = minimum_version(kind)) row.minimum_version = std::string(*floor);
    rows.push_back(std::move(row));
  }
  // Each found program's --version (and its server's port) probed at once: the slowest program
  // sets the time, not their sum. Every thread is joined before the answer.
  {
    std::vector<std::jthread> probes;
    probes.reserve(rows.size());
    for (auto& row : rows) {
      // Each thread writes only to its own row, so the rows need no lock; env is shared by all of
      // them. The captured reference names the vector element, not the loop variable, and stays
      // valid after the iteration.
      probes.emplace_back([&env, &row, ports] {
        if (auto output = env.version_output(row.path)) row.version = extract_version(*output);
        if (row.kind == CliKind::Ollama) row.daemon_running = env.daemon_alive(ports.ollama);
        if (row.kind == CliKind::LmStudio) row.daemon_running = env.daemon_alive(ports.lmstudio);
      });
    }
  }
  // Runs after the block above has joined its threads, so the versions are final. A row without a
  // floor or a version keeps an empty answer, which differs from false.
  for (auto& row : rows)
    if (row.minimum_version && row.version) row.version_supported = version_at_least(*row.version, *row.minimum_version);
  return rows;
}

std::vector<DetectedCli> detect_all(const Context& context) {
  DefaultProbeEnv env(context);
  return detect_all_with(env, LocalPorts::from(context));
}

// Presence is only a PATH lookup, with no version or port probe. A kind listed twice is reported
// twice.
std::vector<CliPresence> detect_present_with(const std::vector<CliKind>& kinds, const ProbeEnv& env) {
  std::vector<CliPresence> out;
  for (CliKind kind : kinds)
    if (env.which(program_name(kind))) out.push_back(CliPresence{std::string(program_name(kind)), kind});
  return out;
}

}  // namespace velmoria::router
