// The attempt's "claude-max" step: the run's authorization, the workspace's granted accounts in
// the order the request asks for, a re-check before every account, and the walk.
#include "router_invoke/claude_route.h"

#include <memory>

#include "router_invoke/account_descriptors.h"

namespace velmoria::router_invoke {

namespace {

using accounts::CliAccount;
using accounts::CliAccountRegistry;

// Nothing when `account` may still run for the tenant: the same person, the same owner of the
// linked accounts, and the account still linked (same slot and identity) and granted.
std::optional<std::string> authorize_claude_account_use(const Context& context, std::string_view tenant,
                                                        const CliAccountRegistry& snapshot,
                                                        const RunAuthorizer& authorizer, const CliAccount& account) {
  if (auto denial = authorizer()) return denial;
  auto reloaded = accounts::load_default(accounts::CLAUDE, context);
  if (!reloaded) return std::string(kRegistryUnreadable);
  for (const auto& issue : reloaded->issues)
    if (issue.id == account.id) return std::string(kRegistryUnreadable);
  const CliAccountRegistry& now = reloaded->registry;
  if (!snapshot.owner_principal || !now.owner_principal || *snapshot.owner_principal != *now.owner_principal)
    return std::string(kOwnerMismatch);
  auto granted = now.accounts_granted_to(tenant, accounts::CLAUDE.registry_noun);
  if (!granted) return granted.error().display();
  if (snapshot.accounts.empty()) {
    if (now.accounts.empty() && account.id == "default" && !account.config_dir) return std::nullopt;
  } else if (!now.accounts.empty()) {
    for (const CliAccount& still : *granted)
      if (same_linked_account(still, account)) return std::nullopt;
  }
  return std::string(kAccountNotGranted);
}

}  // namespace

Expected<DriverOutcome, IpcError> claude_max_route(const ClaudeRunner& runner, const AttemptCall& call) {
  DriverOutcome outcome;
  auto refused = [&](ProviderError error) {
    outcome.result = std::unexpected(std::move(error));
    return outcome;
  };
  auto denied = [&](std::string text) { return refused(ProviderError::machine_provider_denied(std::move(text))); };

  if (auto denial = call.authorizer()) return denied(std::move(*denial));
  auto loaded = accounts::load_default(accounts::CLAUDE, runner.context);
  if (!loaded)
    return refused(ProviderError::transport("could not load the reconciled Claude account registry: " +
                                            loaded.error().display()));
  auto snapshot = std::make_shared<const CliAccountRegistry>(std::move(loaded->registry));
  if (!call.request.tenant_id) return denied(std::string(kScopeDenial));
  const std::string tenant = *call.request.tenant_id;
  auto granted = snapshot->accounts_granted_to(tenant, accounts::CLAUDE.registry_noun);
  if (!granted)
    return denied(granted.error().kind == accounts::AccountError::Kind::permission_denied ? std::string(kNoClaudeGrant)
                                                                                           : granted.error().display());
  const bool pinned = pinned_provider(call.request) == std::optional<std::string>("claude-max");
  auto ordered = prefer_claude_account_for_route(std::move(*granted), call.request.account_id, pinned);
  if (!ordered) return refused(ProviderError::shape_unexpected(ordered.error().display()));
  const std::optional<std::string> first = ordered->empty() ? std::nullopt : std::optional(ordered->front().id);

  const Context& context = runner.context;
  const RunAuthorizer& authorizer = call.authorizer;
  AccountCheck authorize = [&context, tenant, snapshot, &authorizer](const CliAccount& account) {
    return authorize_claude_account_use(context, tenant, *snapshot, authorizer, account);
  };
  MaxWalkResult walked = invoke_via_claude_max_failover_with_unit(runner, call.provider_request, std::move(*ordered),
                                                                  authorize, call.unit, call.skip_unhealthy_accounts,
                                                                  call.stop_probe);
  if (walked) {
    outcome.claude_account_id = walked->response.account;
    outcome.extra_fallback = first && walked->response.account != first;
    outcome.result = std::move(walked->response);
  } else {
    outcome.claude_account_id = walked.error().account_id;
    outcome.cli_excerpt = walked.error().diagnostic;
    outcome.result = std::unexpected(walked.error().error);
  }
  return outcome;
}

void add_claude_driver(DriverTable& table, ClaudeRunner runner) {
  table.add("claude-max", [runner = std::move(runner)](const AttemptCall& call) { return claude_max_route(runner, call); });
}

void add_claude_driver(DriverTable& table, const Context& context) {
  add_claude_driver(table, ClaudeRunner::for_context(context));
}

}  // namespace velmoria::router_invoke
