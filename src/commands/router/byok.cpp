/*
 * Forwards the key-account commands to router_config. A command takes its arguments by value,
 * moves them into a closure and gives that to run_blocking, so the token store is fetched and the
 * request made inside the closure while the caller holds an Async. The commands that change
 * accounts do not touch the router's cache of revealed keys. A caller has to follow a successful
 * change with byok_invalidate_resolver_cache, which is a direct call without a closure.
 */
#include "commands/router/byok.h"

#include "auth/keyring_token_store.h"
#include "router_config/revealed_key_cache.h"

namespace velmoria::commands {

namespace rc = router_config;

Async<Expected<rc::StatusResponse, IpcError>> byok_list(std::string tenant_id) {
  // The parameter ends with this function, so the closure must own the string; a capture by
  // reference would dangle once the work runs.
  return run_blocking("byok list", [tenant_id = std::move(tenant_id)] {
    return rc::list_key_accounts(*auth::keyring_token_store(), tenant_id);
  });
}

Async<Expected<rc::AddAccountResponse, IpcError>> byok_add_account(std::string tenant_id, rc::AddAccountInput payload) {
  // Captures are const in an ordinary lambda, and std::move on a const payload could not move from
  // it. With mutable, the payload and the key inside it are handed on and not copied.
  return run_blocking("byok add account", [tenant_id = std::move(tenant_id), payload = std::move(payload)]() mutable {
    return rc::add_key_account(*auth::keyring_token_store(), tenant_id, std::move(payload));
  });
}

Async<Expected<std::monostate, IpcError>> byok_delete_account(std::string tenant_id, std::string provider,
                                                              std::string account_id) {
  // Provider and account id are both strings, so the compiler cannot notice a swap; keep the order
  // tenant, provider, account through to the call.
  return run_blocking("byok delete account", [tenant_id = std::move(tenant_id), provider = std::move(provider),
                                              account_id = std::move(account_id)] {
    // Success is std::monostate and carries no data, so a caller that shows the accounts has to
    // fetch the list again.
    return rc::delete_key_account(*auth::keyring_token_store(), tenant_id, provider, account_id);
  });
}

Async<Expected<std::monostate, IpcError>> byok_set_default(std::string tenant_id, std::string provider,
                                                           std::string account_id) {
  return run_blocking("byok set default", [tenant_id = std::move(tenant_id), provider = std::move(provider),
                                           account_id = std::move(account_id)] {
    return rc::set_default_key_account(*auth::keyring_token_store(), tenant_id, provider, account_id);
  });
}

Async<Expected<rc::PrincipalAccountsResponse, IpcError>> byok_principal_accounts_list(std::string tenant_id) {
  return run_blocking("byok principal accounts list", [tenant_id = std::move(tenant_id)] {
    return rc::list_principal_accounts(*auth::keyring_token_store(), tenant_id);
  });
}

Async<Expected<rc::PrincipalAccountSummary, IpcError>> byok_principal_account_grants_replace(
    std::string tenant_id, std::string provider, std::string account_id, std::vector<std::string> workspace_ids,
    std::uint64_t expected_revision) {
  // The id list is the whole new set and not a change to the old one: if the grants are {a, b} and
  // the caller sends {b, c}, a is dropped and c is added. The revision is passed on untouched, so
  // it must be the one read together with the grants the caller started from.
  return run_blocking("byok principal grants replace",
                      [tenant_id = std::move(tenant_id), provider = std::move(provider),
                       account_id = std::move(account_id), workspace_ids = std::move(workspace_ids), expected_revision] {
                        return rc::replace_principal_grants(*auth::keyring_token_store(), tenant_id, provider,
                                                            account_id, workspace_ids, expected_revision);
                      });
}

// Call this after the key change has succeeded. If it ran first, a model call in between could
// resolve the old key and put it back in the cache.
void byok_invalidate_resolver_cache() { rc::revealed_key_cache().clear(); }

void declare_byok_commands(CommandTable& table) {
  // Marked inline_run, unlike the other entries here: the function returns void and not an Async,
  // and has no blocking work to hand over.
  table.add("byok_invalidate_resolver_cache", &byok_invalidate_resolver_cache, {})
      .inline_run()
      .owner(27)
      .doc(" Clears the router's cache of resolved bring-your-own keys. The providers panel of Settings calls it\n"
           " after adding or removing a key or setting a default, so the change applies at once instead of after\n"
           " up to one cache lifetime.");
  // The names stand in the order of the function's parameters. All three are strings, so a swap
  // here would still compile.
  table.add("byok_set_default", &byok_set_default, {"tenant_id", "provider", "account_id"})
      .owner(27)
      .doc(" PATCH \"/byok/{provider}/accounts/{account_id}/default\": makes the account the provider's default.");
  table.add("byok_delete_account", &byok_delete_account, {"tenant_id", "provider", "account_id"})
      .owner(27)
      .doc(" DELETE \"/byok/{provider}/accounts/{account_id}\".");
  table.add("byok_add_account", &byok_add_account, {"tenant_id", "payload"})
      .owner(27)
      .doc(" POST \"/byok/{provider}/accounts\" with a body of `label` and `api_key`, the provider taken from the\n"
           " payload into the path. The plaintext key crosses the command boundary exactly once, in this call;\n"
           " the answer carries only the masked form, and the interface clears the key from its own state as\n"
           " soon as the call succeeds.");
  table.add("byok_principal_account_grants_replace", &byok_principal_account_grants_replace,
            {"tenant_id", "provider", "account_id", "workspace_ids", "expected_revision"})
      .owner(27)
      .doc(" PATCH \"/byok/principal/accounts/{provider}/{account_id}/grants\" with a body of `workspace_ids` and\n"
           " `expected_revision`: replaces the set of workspaces the member's key account is granted to, sending\n"
           " along the revision the caller last read, and answers the account as it now stands. A stale\n"
           " revision is refused by the runtime and nothing changes.");
  table.add("byok_principal_accounts_list", &byok_principal_accounts_list, {"tenant_id"})
      .owner(27)
      .doc(" GET \"/byok/principal/accounts\": the keys the member holds as a principal, across workspaces.");
  table.add("byok_list", &byok_list, {"tenant_id"})
      .owner(27)
      .doc(" GET \"/byok\" for the workspace `tenant_id`.");
}

}  // namespace velmoria::commands
