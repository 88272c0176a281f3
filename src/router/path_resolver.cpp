/*
 * Works out the PATH to search for programs by asking the member's login shell for its PATH and
 * appending the process's own. The shell prints its PATH between two markers, which lets the value
 * be picked out of whatever start-up files print. PathResolver caches the merged result per
 * environment and runs the shell outside its lock, then checks on return whether the cache still
 * belongs to that run. Invalidating keeps the old value as a fallback, so that a weaker later run
 * can't lose folders found by a better one. Child processes get their environment from here too.
 */
#include "router/path_resolver.h"

#include <unistd.h>

#include <set>

#include "core/child_process.h"
#include "core/text/utf8.h"
#include "reliability/hang_watchdog.h"

extern char** environ;

namespace velmoria::router {
namespace {

constexpr std::string_view kBegin = "VMA_PATH_BEGIN";
constexpr std::string_view kEnd = "VMA_PATH_END";
constexpr std::string_view kProbeClass = "login-shell-path";

// The wrapper enters the start folder when it can (else "/"), forgets CDPATH and becomes the login
// shell, which prints the markers only through printf, so they never stand in the command line.
constexpr std::string_view kWrapper =
    "unset CDPATH; case $1 in /*) cd -- \"$1\" 2>/dev/null || cd / ;; *) cd / ;; esac; shift; exec \"$@\"";
// The first two arguments complete the opening marker and insert the PATH, the third completes the
// closing one: for /a:/b the output is VMA_PATH_BEGIN/a:/bVMA_PATH_END.
constexpr std::string_view kPrintPath = "printf 'VMA_PATH_%s%sVMA_PATH_%s' BEGIN \"$PATH\" END";

// Names whose value the context decides for a child.
bool context_decides(std::string_view name) {
  static const std::set<std::string_view> names = {"HOME", "USER", "PATH", "SHELL", "USERPROFILE",
                                                   "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
  return names.contains(name) || name.starts_with("VELMORIA_");
}

// Treats an empty value or one that isn't valid UTF-8 as unset.
std::optional<std::string> usable_var(const Context& context, std::string_view name) {
  auto value = context.var(name);
  if (!value || value->empty() || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// "=" before a value and "-" for an unset one keep empty and unset apart. The NUL after each part,
// which an environment value can't contain, keeps neighbouring values from running together.
std::string cache_key(const Context& context) {
  std::string key;
  for (std::string_view name : {"SHELL", "PATH", "HOME", "USERPROFILE"}) {
    auto value = context.var(name);
    key += value ? "=" + *value : std::string("-");
    key += '\0';
  }
  return key;
}

}  // namespace

// Keeps absolute folders only, each at its first position: "/a:rel:/b" with "/b:/c" gives
// "/a:/b:/c". Folders from the first list therefore win the search.
std::string merge_paths(std::string_view first, std::string_view second) {
  std::set<std::string_view> seen;
  std::string out;
  for (std::string_view text : {first, second}) {
    while (true) {
      auto colon = text.find(':');
      std::string_view piece = text.substr(0, colon);
      if (!piece.empty() && piece.front() == '/' && seen.insert(piece).second) {
        if (!out.empty()) out += ':';
        out += piece;
      }
      if (colon == std::string_view::npos) break;
      text.remove_prefix(colon + 1);
    }
  }
  return out;
}

std::optional<std::string> extract_path(std::string_view output) {
  output = output.substr(0, kShellOutputLimit);
  const std::string text = text::repair_utf8(output);
  // Takes the last opening marker, so an earlier one printed by start-up files is ignored. A
  // missing closing marker or an empty PATH gives none.
  auto begin = text.rfind(kBegin);
  if (begin == std::string::npos) return std::nullopt;
  begin += kBegin.size();
  auto end = text.find(kEnd, begin);
  if (end == std::string::npos || end == begin) return std::nullopt;
  return text.substr(begin, end - begin);
}

// Copies the process's environment, but names the context decides take the context's value, or are
// dropped when it has none. Repeated entries of such a name are placed once.
std::vector<std::string> application_environment(const Context& context) {
  std::vector<std::string> env;
  std::set<std::string, std::less<>> placed;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = text.substr(0, eq);
    if (!context_decides(name)) {
      env.emplace_back(text);
      continue;
    }
    if (auto value = context.var(name); value && placed.insert(std::string(name)).second)
      env.push_back(std::string(name) + "=" + *value);
  }
  // Adds values the context holds but the process's environment lacked. Other VELMORIA_ names
  // reach the child only if the process has them as well.
  for (std::string_view name : {"HOME", "USER", "PATH", "SHELL", "USERPROFILE", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                "XDG_CACHE_HOME", "VELMORIA_OLLAMA_PORT", "VELMORIA_LMSTUDIO_PORT"}) {
    if (placed.contains(name)) continue;
    if (auto value = context.var(name)) {
      env.push_back(std::string(name) + "=" + *value);
      placed.insert(std::string(name));
    }
  }
  return env;
}

std::optional<std::string> DefaultShellProbe::run_login_shell(const std::string& shell, std::string_view flags) {
  const auto id = reliability::next_probe_id();
  reliability::machine_probe_event(id, "start", kProbeClass, "started");

  std::string start = "/";
  if (auto home = context_.var("HOME"); home && !home->empty()) start = *home;
  else if (auto profile = context_.var("USERPROFILE"); profile && !profile->empty()) start = *profile;

  ChildOptions options;
  options.env = application_environment(context_);
  options.env->push_back("SHELL_SESSIONS_DISABLE=1");
  options.new_session = true;
  options.timeout = timeout_;
  options.head_bytes = kShellOutputLimit;
  options.tail_bytes = 0;
  // What the member's start-up files say on standard error is nothing we read.
  options.stderr_to_null = true;
  // "sh" fills $0 and the start folder $1; after the wrapper's shift, the remaining arguments are
  // exactly the shell's command line. Passing them as arguments spares the folder and shell path
  // any quoting.
  auto ran = run_child({"/bin/sh", "-c", std::string(kWrapper), "sh", start, shell, std::string(flags),
                        std::string(kPrintPath)},
                       options);
  std::optional<std::string> path;
  std::string_view outcome = "error";
  if (ran) {
    if (ran->timed_out) {
      outcome = "timeout";
    } else if (ran->exit_code == 0) {
      // What was kept is the head of the output, exactly the bytes the marker search may look at.
      path = extract_path(ran->stdout_text);
      if (path) outcome = "ok";
    }
  }
  reliability::machine_probe_event(id, "end", kProbeClass, outcome);
  return path;
}

std::string PathResolver::effective_path(const Context& context, ShellProbe& probe) {
  const std::string key = cache_key(context);
  Snapshot before;
  {
    std::lock_guard lock(mutex_);
    // A changed environment discards the cached value and its fallback. The generation carries
    // over, since restarting it could let a run begun before an invalidation match again.
    if (key_ != key) {
      key_ = key;
      const auto generation = cache_.generation;
      cache_ = Snapshot{};
      cache_.generation = generation;
    }
    if (cache_.resolved) return *cache_.resolved;
    before = cache_;
  }

  std::string shell_path;
  std::uint8_t rank = 0;
  if (auto shell = usable_var(context, "SHELL")) {
    // The interactive login shell reads more start-up files, so it ranks 2; the plain login shell
    // is tried only when that fails and ranks 1. Rank 0 means neither answered and only the
    // process's PATH is left.
    if (auto found = probe.run_login_shell(*shell, "-ilc")) {
      shell_path = std::move(*found);
      rank = 2;
    } else if (auto plain = probe.run_login_shell(*shell, "-lc")) {
      shell_path = std::move(*plain);
      rank = 1;
    }
  }
  std::string process_path = usable_var(context, "PATH").value_or("");
  std::string merged = merge_paths(shell_path, process_path);

  // The lock was free while the shell ran, so several callers may have probed at once. The first
  // to store its result wins, and the others return that one.
  std::lock_guard lock(mutex_);
  if (key_ != key) return merged;  // another environment took the cache meanwhile
  if (cache_.resolved) return *cache_.resolved;
  std::string value;
  std::uint8_t stored_rank = rank;
  // If an interactive run (2) was invalidated and now only the plain shell answers (1), the old
  // folders stay in front and new ones follow. Keeping rank 2 protects them in the next round too.
  if (before.last_good && rank < before.source_rank) {
    // The better earlier run keeps its folders in front.
    value = merge_paths(*before.last_good, merged);
    stored_rank = before.source_rank;
  } else {
    value = std::move(merged);
  }
  // The caller still gets its answer, but it isn't cached, so the next call probes again with the
  // fallback intact.
  if (cache_.generation != before.generation) return value;  // invalidated while the shell ran
  cache_.resolved = value;
  cache_.last_good.reset();
  cache_.source_rank = stored_rank;
  return value;
}

void PathResolver::invalidate() {
  std::lock_guard lock(mutex_);
  // With nothing resolved, as on a second call in a row, the existing fallback is kept. The
  // generation still advances, so runs under way don't store their result.
  if (cache_.resolved) cache_.last_good = std::exchange(cache_.resolved, std::nullopt);
  ++cache_.generation;
}

PathResolver::Snapshot PathResolver::snapshot() const {
  std::lock_guard lock(mutex_);
  return cache_;
}

PathResolver& process_path_resolver() {
  // One resolver for the whole process; C++ initialises a local static once, even when threads
  // race to it.
  static PathResolver resolver;
  return resolver;
}

std::string effective_path(const Context& context) {
  DefaultShellProbe probe(context);
  return process_path_resolver().effective_path(context, probe);
}

void invalidate_effective_path() { process_path_resolver().invalidate(); }

}  // namespace velmoria::router
