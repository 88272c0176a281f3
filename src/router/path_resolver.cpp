#include "router/path_resolver.h"

#include <unistd.h>

#include <vector>

#include "core/child_process.h"
#include "core/text/utf8.h"
#include "reliability/hang_watchdog.h"

namespace velmoria::router {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBegin = "VMA_PATH_BEGIN";
constexpr std::string_view kEnd = "VMA_PATH_END";
constexpr std::size_t kMaxOutput = 65536;

std::string usable(const std::optional<std::string>& value) {
  return value && text::is_valid_utf8(*value) ? *value : std::string();
}

}  // namespace

std::optional<std::string> extract_path(std::string_view output) {
  const std::string text = text::repair_utf8(output);
  auto begin = text.rfind(kBegin);
  if (begin == std::string::npos) return std::nullopt;
  begin += kBegin.size();
  auto end = text.find(kEnd, begin);
  if (end == std::string::npos || end == begin) return std::nullopt;
  return text.substr(begin, end - begin);
}

std::string merge_paths(std::string_view first, std::string_view second) {
  std::vector<std::string_view> kept;
  for (std::string_view list : {first, second}) {
    while (true) {
      auto colon = list.find(':');
      std::string_view piece = list.substr(0, colon);
      if (!piece.empty() && piece.front() == '/' && std::find(kept.begin(), kept.end(), piece) == kept.end())
        kept.push_back(piece);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  std::string out;
  for (auto piece : kept) {
    if (!out.empty()) out += ':';
    out += piece;
  }
  return out;
}

std::optional<std::string> DefaultShellProbe::run_login_shell(const std::string& shell, std::string_view flags,
                                                              const std::string& start_folder) {
  const std::uint64_t id = reliability::next_probe_id();
  reliability::machine_probe_event(id, "start", "login-shell-path", "started");
  ChildOptions options;
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry)
    if (!std::string_view(*entry).starts_with("SHELL_SESSIONS_DISABLE=")) env.emplace_back(*entry);
  env.emplace_back("SHELL_SESSIONS_DISABLE=1");
  options.env = std::move(env);
  options.timeout = 5s;
  options.head_bytes = kMaxOutput;  // output past this is never read
  options.tail_bytes = 0;
  // The wrapper enters the start folder when it can (else "/"), forgets CDPATH and becomes the
  // login shell, which prints the PATH its start-up files built between the two markers.
  auto run = run_child({"/bin/sh", "-c",
                        "unset CDPATH; case $1 in /*) cd -- \"$1\" 2>/dev/null || cd / ;; *) cd / ;; esac; shift; "
                        "exec \"$@\"",
                        "sh", start_folder, shell, std::string(flags),
                        "printf 'VMA_PATH_%s%sVMA_PATH_%s' BEGIN \"$PATH\" END"},
                       options);
  std::optional<std::string> path;
  std::string_view outcome = "error";
  if (run && run->timed_out) {
    outcome = "timeout";
  } else if (run && run->exit_code == 0) {
    path = extract_path(run->stdout_text);
    if (path) outcome = "ok";
  }
  reliability::machine_probe_event(id, "end", "login-shell-path", outcome);
  return path;
}

std::string PathResolver::effective_path(const Context& context) {
  std::optional<std::string> snapshot_last_good;
  std::uint8_t snapshot_rank = 0;
  std::uint64_t snapshot_generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (resolved_) return *resolved_;
    snapshot_last_good = last_good_;
    snapshot_rank = source_rank_;
    snapshot_generation = generation_;
  }

  std::string shell_path;
  std::uint8_t rank = 0;
  const std::string shell = usable(context.var("SHELL"));
  if (!shell.empty()) {
    std::string start = "/";
    for (const char* name : {"HOME", "USERPROFILE"})
      if (auto value = context.var(name); value && !value->empty()) {
        start = *value;
        break;
      }
    if (auto found = probe_.run_login_shell(shell, "-ilc", start)) {
      shell_path = std::move(*found);
      rank = 2;
    } else if (auto plain = probe_.run_login_shell(shell, "-lc", start)) {
      shell_path = std::move(*plain);
      rank = 1;
    }
  }
  const std::string merged = merge_paths(shell_path, usable(context.var("PATH")));

  std::lock_guard lock(mutex_);
  if (resolved_) return *resolved_;
  std::string value = merged;
  std::uint8_t new_rank = rank;
  if (snapshot_last_good && rank < snapshot_rank) {
    value = merge_paths(*snapshot_last_good, merged);
    new_rank = snapshot_rank;
  }
  if (generation_ != snapshot_generation) return value;
  source_rank_ = new_rank;
  resolved_ = value;
  last_good_.reset();
  return value;
}

void PathResolver::invalidate() {
  std::lock_guard lock(mutex_);
  if (resolved_) last_good_ = std::move(resolved_);
  resolved_.reset();
  ++generation_;
}

namespace {
PathResolver& process_resolver() {
  static DefaultShellProbe* probe = new DefaultShellProbe();  // both live until exit
  static PathResolver* resolver = new PathResolver(*probe);
  return *resolver;
}
}  // namespace

std::string effective_path() { return process_resolver().effective_path(Context::process()); }

void invalidate_effective_path() { process_resolver().invalidate(); }

}  // namespace velmoria::router
