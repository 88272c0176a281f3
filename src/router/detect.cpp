#include "router/detect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <future>

#include "core/child_process.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"
#include "reliability/hang_watchdog.h"
#include "router/path_resolver.h"

namespace velmoria::router {

namespace {

using namespace std::chrono_literals;

constexpr auto kVersionDeadline = 3s;
constexpr int kConnectMillis = 500;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool fits_u32(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return false;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && ptr == digits.data() + digits.size();
}

std::optional<std::vector<std::uint64_t>> parts(std::string_view version) {
  if (version.empty() || !is_digit(version.front())) return std::nullopt;
  std::vector<std::uint64_t> out;
  while (true) {
    auto dot = version.find('.');
    std::string_view piece = version.substr(0, dot);
    std::size_t n = 0;
    while (n < piece.size() && is_digit(piece[n])) ++n;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + n, value);
    out.push_back(n > 0 && ec == std::errc() ? value : 0);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return out;
}

bool connects(int family, std::uint16_t port) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  }
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd waiting{fd.get(), POLLOUT, 0};
  if (::poll(&waiting, 1, kConnectMillis) != 1) return false;
  int error = 0;
  socklen_t size = sizeof(error);
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

std::optional<std::filesystem::path> DefaultProbeEnv::which(std::string_view program) {
  std::string_view rest = path_value_;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> DefaultProbeEnv::version_output(const std::filesystem::path& program) {
  const std::uint64_t id = reliability::next_probe_id();
  reliability::machine_probe_event(id, "start", "cli-version", "started");
  ChildOptions options;
  options.timeout = kVersionDeadline;
  auto run = run_child({program.string(), "--version"}, options);
  std::string_view outcome = "error";
  std::optional<std::string> answer;
  if (run && run->timed_out) {
    outcome = "timeout";
  } else if (run && run->exit_code == 0) {
    std::string text = text::repair_utf8(run->stdout_text);
    if (!text::trim_unicode_whitespace(text).empty()) {
      answer = std::move(text);
      outcome = "ok";
    }
  }
  reliability::machine_probe_event(id, "end", "cli-version", outcome);
  return answer;
}

bool DefaultProbeEnv::daemon_alive(std::uint16_t port) { return connects(AF_INET, port) || connects(AF_INET6, port); }

std::optional<std::string> extract_version(std::string_view output) {
  std::size_t i = 0;
  while (i < output.size()) {
    if (!is_digit(output[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < output.size() && (is_digit(output[end]) || output[end] == '.')) ++end;
    std::string_view run = output.substr(i, end - i);
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; pieces.size() < 3;) {
      auto dot = run.find('.', start);
      pieces.push_back(run.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    if (pieces.size() == 3 && fits_u32(pieces[0]) && fits_u32(pieces[1]) && fits_u32(pieces[2]))
      return std::string(pieces[0]) + "." + std::string(pieces[1]) + "." + std::string(pieces[2]);
    i = end;
  }
  return std::nullopt;
}

std::optional<bool> version_at_least(std::string_view version, std::string_view floor) {
  auto have = parts(version), need = parts(floor);
  if (!have || !need) return std::nullopt;
  const std::size_t n = std::max(have->size(), need->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t a = i < have->size() ? (*have)[i] : 0, b = i < need->size() ? (*need)[i] : 0;
    if (a != b) return a > b;
  }
  return true;
}

std::vector<CliPresence> detect_present_with(const std::vector<CliKind>& kinds, ProbeEnv& env) {
  std::vector<CliPresence> out;
  for (CliKind kind : kinds)
    if (env.which(program_name(kind))) out.push_back(CliPresence{std::string(program_name(kind)), kind});
  return out;
}

std::vector<DetectedCli> detect_with(ProbeEnv& env) {
  struct Found {
    CliKind kind;
    std::filesystem::path path;
    std::future<std::optional<std::string>> version;
  };
  std::vector<Found> found;
  for (const auto& variant : EnumTraits<CliKind>::variants) {
    auto path = env.which(program_name(variant.value));
    if (!path) continue;
    // Each found program is asked for its version on a thread of its own: one silent program
    // costs its deadline once, not once per program after it.
    found.push_back(Found{variant.value, *path, std::async(std::launch::async, [&env, p = *path] {
                            return env.version_output(p);
                          })});
  }
  std::vector<DetectedCli> rows;
  for (auto& f : found) {
    DetectedCli row;
    row.kind = f.kind;
    row.binary = std::string(program_name(f.kind));
    row.path = text::repair_utf8(f.path.string());
    if (auto output = f.version.get()) row.version = extract_version(*output);
    if (f.kind == CliKind::Ollama) row.daemon_running = env.daemon_alive(kOllamaPort);
    if (f.kind == CliKind::LmStudio) row.daemon_running = env.daemon_alive(kLmStudioPort);
    if (f.kind == CliKind::Codex) {
      row.minimum_version = std::string(kCodexMinimumVersion);
      if (row.version) row.version_supported = version_at_least(*row.version, kCodexMinimumVersion);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DetectedCli> detect_all() {
  DefaultProbeEnv env(effective_path());
  return detect_with(env);
}

}  // namespace velmoria::router
