// The workspace's own provider keys, kept by the hosted runtime as key accounts: the pool of
// accounts to try for a key name (the default first), and the key of one account, revealed just
// before use and kept in memory for under a minute so a burst of calls does not reveal it again.
// Revealed keys go only to the driver that needs them: never to disk, logs, audit rows or errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "router_invoke/key_choice.h"
#include "runtime/token_store.h"
#include "runtime/wire_json.h"

namespace velmoria::router_invoke {

// "claude", "openai" or "gemini" (both Gemini key names); none for any other name.
std::optional<std::string_view> env_var_to_byok_provider(std::string_view key_name);

struct AccountSummary {
  std::string id;
  bool is_default = false;
};
struct ProviderStatus {
  std::vector<AccountSummary> accounts;
  std::optional<std::string> default_account_id;
};
// The runtime's key-account status, providers in the order received.
struct StatusResponse {
  std::vector<std::pair<std::string, ProviderStatus>> providers;
};

runtime::WireResult<StatusResponse> read_byok_status(std::string_view body);
// The default (the named one, else the first marked), then every account in order, each once.
std::vector<std::string> account_pool(const ProviderStatus& status);

// The key accounts of the hosted runtime, read with each tenant's stored bearer.
class RuntimeKeyAccounts final : public KeyAccounts {
 public:
  RuntimeKeyAccounts(const Context& context, runtime::TokenStore& tokens) : context_(context), tokens_(tokens) {}

  Expected<std::vector<std::string>, runtime::RuntimeError> resolve_account_pool(
      const std::optional<std::string>& tenant, std::string_view key_name) override;
  Expected<std::optional<std::string>, runtime::RuntimeError> reveal_key(std::string_view tenant,
                                                                         std::string_view key_name,
                                                                         std::string_view account_id) override;

 private:
  const Context& context_;
  runtime::TokenStore& tokens_;
};

// Forgets every revealed key.
void byok_invalidate_resolver_cache();

}  // namespace velmoria::router_invoke
