/*
 * Runs the user's `claude` program in child processes for the account commands: short auth calls,
 * a prompt check and the interactive login. Each path first resolves the binary through
 * `claude_binary` and takes its environment from `router::application_environment`, so lookup and
 * child see the same context. Plain text errors from the accounts layer become `IpcError::shell`
 * here, while the prompt check answers with a status word instead of an error.
 */
#include "commands/claude_accounts/claude_account_program.h"

#include "core/child_process.h"
#include "core/log.h"
#include "router/detect.h"
#include "router/path_resolver.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/help_verdict.h"

namespace velmoria::commands::claude_accounts {

namespace fs = std::filesystem;

Expected<fs::path, IpcError> claude_binary(const Context& context) {
  router::DefaultProbeEnv env(context);
  if (auto found = env.which("claude")) return fs::path(*found);
  return std::unexpected(
      IpcError::shell("the 'claude' CLI was not detected on this system; install Claude Code first"));
}

Expected<std::string, IpcError> run_claude_oneshot(const Context& context, const std::vector<std::string>& args,
                                                   const std::optional<fs::path>& slot) {
  fs::path program = TRY(claude_binary(context));
  accounts::OneshotLimits limits;
  // The base environment comes from the context, not from this process, so the child sees the same
  // home and PATH that the lookup above used.
  limits.base_env = router::application_environment(context);
  auto out = accounts::run_claude_oneshot(program, args, slot, limits);
  if (!out) return std::unexpected(IpcError::shell(out.error()));
  return std::move(*out);
}

std::string_view prompt_sign_in_verdict(const Context& context, const std::optional<fs::path>& slot,
                                        std::chrono::milliseconds limit) {
  auto program = claude_binary(context);
  if (!program) return "unverified";
  std::vector<std::string> argv{program->string()};
  // The argument order is program, probe arguments, isolation arguments; the last group depends on
  // the program path found above.
  for (std::string_view arg : accounts::CLAUDE.probe_args) argv.emplace_back(arg);
  for (auto& arg : router_invoke::claude_isolation_args(*program)) argv.push_back(std::move(arg));
  ChildOptions options;
  options.env = accounts::CLAUDE.isolated_env(router::application_environment(context), slot);
  options.timeout = limit;
  // Both streams are discarded because the verdict rests on the exit code alone.
  options.stdout_to_null = true;
  options.stderr_to_null = true;
  auto ran = run_child(argv, options);
  if (!ran) {
    log_line("claude_accounts: account prompt check could not start: {}", ran.error().display());
    return "unverified";
  }
  // Tested before the exit code: a child stopped at the limit gave no answer about its login, so
  // its exit code must not be read as an expired session.
  if (ran->timed_out) {
    log_line("claude_accounts: account prompt check gave no answer within {} ms", limit.count());
    return "unverified";
  }
  return ran->exit_code == 0 ? "logged_in" : "session_expired";
}

Expected<void, IpcError> ensure_slot_signed_out(const Context& context, const std::optional<fs::path>& slot) {
  // The runner's error type is a plain string, which would lose the `IpcError`, so the lambda also
  // keeps the original here. A later failing call overwrites an earlier one.
  std::optional<IpcError> runner_failure;
  accounts::OneshotRunner run = [&](const std::vector<std::string>& args,
                                    const std::optional<fs::path>& in) -> Expected<std::string, std::string> {
    auto out = run_claude_oneshot(context, args, in);
    if (!out) {
      runner_failure = out.error();
      return std::unexpected(out.error().display());
    }
    return std::move(*out);
  };
  auto done = accounts::ensure_slot_signed_out_with(run, slot);
  // Success is tested first, so a failed runner call that the sign-out still got past is not
  // reported as an error.
  if (done) return {};
  // A runner failure passes on as it was; the verdicts are sentences of their own.
  if (runner_failure) return std::unexpected(*runner_failure);
  return std::unexpected(IpcError::shell(done.error()));
}

Expected<accounts::LoginSpawn, IpcError> spawn_login_with_url_capture(const Context& context,
                                                                     const std::optional<fs::path>& slot) {
  fs::path program = TRY(claude_binary(context));
  auto spawned =
      accounts::spawn_login_with_url_capture(program, slot, std::chrono::seconds{6}, router::application_environment(context));
  if (!spawned) return std::unexpected(IpcError::shell(spawned.error()));
  return std::move(*spawned);
}

}  // namespace velmoria::commands::claude_accounts
