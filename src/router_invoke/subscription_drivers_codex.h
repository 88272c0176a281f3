// The "openai-codex" route: one non-interactive `codex exec` of the member's own program, on the
// member's own ChatGPT login or on one linked Codex account's slot folder. Before anything is sent
// the driver confirms that the login is a ChatGPT login, that the run may still use the machine's
// subscriptions, and that the account chosen for the route is still the one linked and signed in.
// The run is read-only (tools, web search and app integrations switched off) and its answer comes
// from the JSON lines the program prints.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "ipc/ipc_error.h"
#include "router_invoke/account_choice.h"
#include "router_invoke/account_registry.h"
#include "router_invoke/attempt.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/program_start.h"
#include "router_invoke/provider.h"
#include "router_invoke/route_request.h"
#include "router_invoke/subscription_drivers.h"
#include "shell/sandbox/sandbox.h"

namespace velmoria::router_invoke {

inline constexpr std::string_view kCodexOwnLoginHealthId = "cli:openai-codex";

inline constexpr std::string_view kCodexNotChatGptSentence =
    "Velmoria could not confirm that the Codex account this run used is on a ChatGPT plan, so your work was not "
    "sent to it.";
inline constexpr std::string_view kCodexNotSignedInSentence =
    "The Codex account this run used is not signed in, so your work was not sent to it.";
inline constexpr std::string_view kCodexNoAuthorizerSentence =
    "Machine subscription accounts require a current sign-in for this workspace. Sign in again, then try again.";
inline constexpr std::string_view kCodexAccountChangedSentence =
    "This AI account changed or is no longer granted to this workspace. Choose a linked account in Connect and "
    "try again.";

// Which linked Codex account serves a route: an account, none (the member's own login), or a
// refusal. Asked by the route before the run and again by the driver just before it.
using CodexAccountResolver = std::function<Expected<std::optional<accounts::CliAccount>, IpcError>(
    const RouterInvokeRequest& request, const RunAuthorizer& authorizer)>;

struct CodexDriverDeps {
  const Context& context;
  CodexAccountResolver resolve_account;
  CliTimeouts timeouts;
};

// What the route hands the driver.
struct CodexRouteContext {
  const RouterInvokeRequest& request;
  const RunAuthorizer* authorizer = nullptr;  // none: refused
  std::optional<accounts::CliAccount> account;  // the linked account the route chose
  accounts::LiveIdentity expected_identity;     // checked only when known
};

// The refusal a `codex login status` run of `program` gives, or none when it is a ChatGPT login. A
// run that never started says why (program_start.h), not what the plan is.
std::optional<ProviderError> codex_login_refusal(const Expected<shell::ShellOutput, shell::ShellError>& status,
                                                 const std::filesystem::path& program,
                                                 const LauncherLookup& launcher = installed_launcher());

// The arguments of the run, in order, after the program.
std::vector<std::string> codex_exec_args(const ProviderRequest& request);

// The outcome of a finished `codex exec --json` run.
ProviderResult read_codex_exec(const shell::ShellOutput& output, const ProviderRequest& request);


ProviderResult invoke_via_codex(const CodexDriverDeps& deps, const ProviderRequest& request,
                                const std::optional<std::filesystem::path>& slot, const CodexRouteContext& route);

// The whole route: the account choice (a refusal is the attempt's early refusal), the expected
// identity, the driver, and the health observation (a linked account under its id in the Codex
// store, the member's own login under "cli:openai-codex" in the Claude store).
Expected<DriverOutcome, IpcError> run_codex_route(const CodexDriverDeps& deps, const AttemptCall& call);

// Registers "openai-codex". The context must outlive the table.
void add_codex_driver(DriverTable& table, const Context& context, CodexAccountResolver resolve_account,
                      CliTimeouts timeouts = {});

}  // namespace velmoria::router_invoke
