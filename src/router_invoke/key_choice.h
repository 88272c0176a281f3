// Which key an API route uses: a key account the run pins, else a key supplied with the call, else
// the workspace's pool of key accounts, walked until one serves (a refused or rate-limited key moves
// on; anything else ends the walk). Keys are never recorded, logged or returned.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "router_invoke/attempt.h"
#include "router_invoke/provider.h"
#include "router_invoke/route_request.h"
#include "runtime/runtime_error.h"

namespace velmoria::router_invoke {

// Where a workspace's key accounts come from (the hosted runtime's key store).
class KeyAccounts {
 public:
  virtual ~KeyAccounts() = default;
  // The tenant's account ids for the key name, in the order to try; empty without a tenant.
  virtual Expected<std::vector<std::string>, runtime::RuntimeError> resolve_account_pool(
      const std::optional<std::string>& tenant, std::string_view key_name) = 0;
  // The account's key, or none when the account no longer has one.
  virtual Expected<std::optional<std::string>, runtime::RuntimeError> reveal_key(std::string_view tenant,
                                                                                 std::string_view key_name,
                                                                                 std::string_view account_id) = 0;
};

// A driver called with the provider request and one key.
using KeyedDriver = std::function<ProviderResult(const ProviderRequest&, std::string_view key)>;

struct KeyedOutcome {
  ProviderResult result;
  std::optional<std::string> key_account_id;  // the account whose key was used, when one was
};

// The key a request brings for `key_name`; for "GEMINI_API_KEY" also the "GOOGLE_API_KEY" the
// presets advertise, the former first.
std::optional<std::string> request_key(const RouterInvokeRequest& request, std::string_view key_name);

KeyedOutcome invoke_with_provider_key(KeyAccounts& accounts, const std::optional<std::string>& tenant,
                                      const RouterInvokeRequest& request, const ProviderRequest& provider_request,
                                      std::string_view provider, std::string_view key_name, const KeyedDriver& driver);

// Adds "anthropic-api", "openai-api", "google-gemini-api" (keys through `accounts`) and "ollama".
// Both referenced objects must outlive the table.
void add_api_drivers(DriverTable& table, const Context& context, KeyAccounts& accounts);

}  // namespace velmoria::router_invoke
