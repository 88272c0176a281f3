/*
 * Gathers what happened since the last journal entry into one list of blocks. The command resolves
 * the scope first, then a blocking worker runs `assemble`, which asks for the floor profile, picks
 * the window from it, and lets the window's start bound each repository's git log. That order
 * matters, because the profile's latest entry helps to set the window. `assemble` has no error
 * path: a failed profile goes into its own block, and a failed git run only leaves out its
 * repository.
 */
#include "commands/personal_brain/context_preroll.h"

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "auth/services.h"
#include "core/child_process.h"
#include "core/text/time_text.h"

extern char** environ;

namespace velmoria::commands {

namespace preroll {

namespace {

// This process's environment, with git told never to ask for credentials on a terminal.
std::vector<std::string> git_environment() {
  // An inherited setting is dropped before ours is appended, so the child sees the name once and
  // the result doesn't hang on which duplicate a lookup finds first.
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view item(*entry);
    if (!item.starts_with("GIT_TERMINAL_PROMPT=")) env.emplace_back(item);
  }
  env.emplace_back("GIT_TERMINAL_PROMPT=0");
  return env;
}

// The head of a bounded output, cut back to its last whole line when something was dropped.
std::string_view whole_lines(const ChildResult& result) {
  // The view points into `result`, so it must be used before `result` goes away.
  std::string_view out = result.stdout_text;
  if (result.stdout_dropped == 0) return out;
  // With bytes dropped, "a\nb\nc" becomes "a\nb\n", and a lone cut line becomes empty. A complete
  // output returns earlier, since git's `format:` puts no newline after the last commit and a cut
  // there would lose it.
  const auto last = out.rfind('\n');
  return last == std::string_view::npos ? std::string_view{} : out.substr(0, last + 1);
}

}  // namespace

std::vector<CommitRec> gather_commits(const std::vector<std::string>& roots, std::string_view since,
                                      const GitLimits& limits) {
  std::vector<CommitRec> commits;
  const auto env = git_environment();
  for (const auto& root : roots) {
    // A relative root would be looked up from this process's working directory, so it is passed
    // over.
    if (root.empty() || !std::filesystem::path(root).is_absolute()) continue;
    ChildOptions options;
    options.env = env;
    options.timeout = limits.timeout;
    options.head_bytes = limits.output_bytes;
    // Without a tail, the kept text is a plain prefix, as `whole_lines` expects. Git lists newest
    // first, so an overlong log loses its oldest commits.
    options.tail_bytes = 0;
    auto ran = run_child({limits.program, "-C", root, "log", fmt::format("--since={}", since), "--no-merges",
                          "--date=short", "--pretty=format:%ad\x1f%s"},
                         options);
    // Skips both a git that could not be run and one that ran and failed.
    if (!ran || !ran->succeeded()) continue;
    auto found = parse_git_log(whole_lines(*ran), repo_label(root));
    commits.insert(commits.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return commits;
}

ContextPreroll assemble(const Context& context, const std::string& scope_id, const std::optional<std::string>& last_entry,
                        const std::vector<std::string>& repo_roots, const GitLimits& limits) {
  // One clock reading feeds both the day and `generated_at`, so they agree at midnight: 23:59:59.8
  // is floored to 23:59:59 of the same day.
  const auto now = std::chrono::floor<std::chrono::seconds>(context.clock().now());
  const Date today{std::chrono::floor<std::chrono::days>(now)};
  const Expected<FloorProfile, IpcError> profile = run_floor_profile_call(scope_id);
  // A failed profile counts as having no latest entry, which leaves the caller's `last_entry`
  // alone to set the window.
  const std::optional<std::string> latest = profile ? profile->latest_entry_ts : std::nullopt;

  ContextPreroll out;
  out.window = window_for(today, last_entry_date(last_entry, latest));
  out.blocks.push_back(floor_block(profile));
  out.blocks.push_back(work_block(gather_commits(repo_roots, out.window.since, limits), out.window.granularity));
  for (auto& block : not_connected_blocks()) out.blocks.push_back(std::move(block));
  out.generated_at = text::rfc3339_utc(now);  // whole seconds: no fraction
  return out;
}

}  // namespace preroll

Async<Expected<ContextPreroll, IpcError>> personal_context_preroll(std::string scope_id,
                                                                  std::optional<std::string> last_entry_date,
                                                                  std::vector<std::string> repo_roots,
                                                                  State<auth::ActiveTenant>) {
  using R = Expected<ContextPreroll, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  // The closure owns the scope, date and roots, because the parameters are gone once this function
  // returns.
  return run_blocking("personal context preroll", [scope = std::move(*scope), last = std::move(last_entry_date),
                                                   roots = std::move(repo_roots)]() -> R {
    return preroll::assemble(auth::sign_in_context(), scope, last, roots);
  });
}

void declare_context_preroll_commands(CommandTable& table) {
  table.add("personal_context_preroll", &personal_context_preroll, {"scope_id", "last_entry_date", "repo_roots"})
      .owner(19)
      .doc(" What happened since the last journal entry, for the journal canvas: the window, the floor arc, the\n"
           " member's commits in the given repositories (read on this device) and the sources not connected yet.");
}

}  // namespace velmoria::commands
