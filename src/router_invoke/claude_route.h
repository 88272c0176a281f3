// The "claude-max" route: one text call on the member's own Claude subscription through the
// member's `claude` program, walked across the linked Claude accounts granted to the workspace.
//
// One run: a fixed non-interactive command line confined to the account's slot (CLAUDE_CONFIG_DIR;
// the helper jail leaves no other variable of ours), run once under exec_sandboxed_until with a
// 300 s deadline, its JSON envelope read into a response or a failure class. Program output only
// ever reaches an error, a log or the audit row sanitised and cut to 200 bytes.
//
// The walk: accounts whose sign-in ended are tried last, usage limits and unclassified refusals
// move on to the next account, every other failure stops; every account is re-checked (owner,
// grant, slot) just before it runs; one log line per attempt; health marks saved under the health
// store's lock after the walk. Inside a meeting-call unit the walk also asks the runtime to admit
// each run and settles it afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/json.h"
#include "router_invoke/account_registry.h"
#include "router_invoke/account_choice.h"
#include "router_invoke/attempt.h"
#include "router_invoke/call_unit.h"
#include "router_invoke/provider.h"
#include "router_invoke/sentences.h"
#include "shell/sandbox/sandbox.h"

namespace velmoria::router_invoke {

inline constexpr std::uint32_t kClaudeTimeoutSeconds = 300;

// What a Claude run touches outside this process; tests replace single members.
struct ClaudeRunner {
  const Context& context;
  // The detected `claude` program's path (detection runs again for every attempt).
  std::function<std::optional<std::string>()> find_program;
  // The isolation arguments for the program ("--safe-mode" or nothing).
  std::function<std::vector<std::string>(const std::filesystem::path&)> isolation_args;
  std::function<Expected<shell::ShellOutput, shell::ShellError>(const shell::ShellCommand&, const shell::StopProbe&)> run;
  // The Claude health store; none: nothing is read or saved.
  std::optional<std::filesystem::path> health_path;
  std::chrono::milliseconds health_lock_wait{10'000};
  // Why find_program found none, as the member's sentence; empty: "not detected".
  std::function<ProviderError()> missing_program;

  // The real machine seen through `context` (which must outlive the runner).
  static ClaudeRunner for_context(const Context& context);
};

// The path of the first detected program of the Claude kind, or none.
std::optional<std::string> claude_cli_path(const Context& context);

shell::ShellCommand claude_max_command(const std::filesystem::path& program, const ProviderRequest& request,
                                       const std::optional<std::filesystem::path>& config_dir,
                                       const std::vector<std::string>& isolation_args, bool prompt_on_stdin,
                                       bool replace_system_prompt);

struct MaxCommandOutcome {
  ProviderResult outcome = std::unexpected(ProviderError::transport("not run"));
  std::optional<std::string> diagnostic;  // sanitised, at most 200 bytes; failures with output only
  bool ran = false;                        // false: the runner itself failed
};

// What one run's result means; the response carries `model`.
MaxCommandOutcome read_claude_max_run(const Expected<shell::ShellOutput, shell::ShellError>& run,
                                      std::string_view model);
MaxCommandOutcome execute_claude_max_command(const ClaudeRunner& runner, const shell::ShellCommand& command,
                                             std::string_view model, const shell::StopProbe& stop);

std::optional<ProviderError> classify_cli_failure(std::string_view structured, std::string_view banner,
                                                  std::string_view stderr_text);
std::optional<ProviderError> classify_structured_status(std::string_view text);
// The whole text as a JSON object, else the last line (walking up) that starts with "{" and reads
// as an object.
std::optional<Json> last_json_object(std::string_view text);
std::string cli_failure_excerpt(std::string_view text);

// "success", "usage_limit", "auth", "timeout", "cancelled", "transport", "unclassified", "other".
std::string_view attempt_label(const ProviderResult& outcome);
void log_max_attempt(std::string_view account_id, const ProviderResult& outcome, std::chrono::milliseconds elapsed);
ProviderError attribute_to_account(ProviderError error, std::string_view account_id);

// --- linked-account choice ---------------------------------------------------------------------

// The accounts with the chosen (trimmed) id first. Pinned to "claude-max" with an id no account
// has: the refusal naming it.
Expected<std::vector<accounts::CliAccount>, IpcError> prefer_claude_account_for_route(
    std::vector<accounts::CliAccount> accounts, const std::optional<std::string>& account_id, bool pinned);
// The accounts without a health mark, in order.
std::vector<accounts::CliAccount> accounts_worth_an_attempt(const std::vector<accounts::CliAccount>& accounts,
                                                            const accounts::HealthStore& health);

// --- the walk ------------------------------------------------------------------------------------

// The ambient account: the member's own `claude` login.
accounts::CliAccount ambient_claude_account();

// Nothing: the account may run. Otherwise the refusal, which stops the walk.
using AccountCheck = std::function<std::optional<std::string>(const accounts::CliAccount&)>;

struct MaxLegSuccess {
  ProviderResponse response;  // `account` names the account that served
};
struct MaxLegFailure {
  ProviderError error;
  std::optional<std::string> account_id;
  std::optional<std::string> diagnostic;
};
using MaxWalkResult = Expected<MaxLegSuccess, MaxLegFailure>;

MaxWalkResult invoke_via_claude_max_failover_with_unit(const ClaudeRunner& runner, const ProviderRequest& request,
                                                       std::vector<accounts::CliAccount> accounts,
                                                       const AccountCheck& authorize, CallUnitAttempt* unit,
                                                       bool skip_unhealthy_accounts, const StopProbe& stop_probe);

// --- the route -----------------------------------------------------------------------------------

// The attempt's "claude-max" step.
Expected<DriverOutcome, IpcError> claude_max_route(const ClaudeRunner& runner, const AttemptCall& call);

// Registers "claude-max". The runner's context must outlive the table.
void add_claude_driver(DriverTable& table, ClaudeRunner runner);
void add_claude_driver(DriverTable& table, const Context& context);

}  // namespace velmoria::router_invoke
