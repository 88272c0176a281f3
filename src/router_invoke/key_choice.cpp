/*
 * Picks the API key a provider call runs with and reports which key account, if any, it came from.
 * invoke_with_provider_key tries a pinned account, then a key carried by the request, then the
 * tenant's account pool in order; the first source that applies settles the call, and only the
 * pool moves from one key to the next. add_api_drivers wraps this choice around each keyed API and
 * registers the results in the driver table, along with a local driver that needs no key.
 */
#include "router_invoke/key_choice.h"

#include "core/log.h"
#include "router_invoke/providers.h"

namespace velmoria::router_invoke {

namespace {

// The refusals after which another account's key may still succeed. Any other error ends the pool
// walk and is returned as it is.
bool moves_on(const ProviderError& error) {
  return error.kind() == ProviderError::Kind::OutOfQuota || error.kind() == ProviderError::Kind::CredentialInvalid ||
         error.kind() == ProviderError::Kind::UnclassifiedRefusal;
}

KeyedOutcome failed(ProviderError error) { return KeyedOutcome{std::unexpected(std::move(error)), std::nullopt}; }

// The account is written into the result only on success, but the outcome names it either way, so
// a failed call on a pinned account still tells which account was used.
KeyedOutcome served_by(ProviderResult result, std::string account_id) {
  if (result) result->account = account_id;
  return KeyedOutcome{std::move(result), std::move(account_id)};
}

// Runs the driver with a revealed key, which is wiped as soon as the driver returns.
ProviderResult with_key(const KeyedDriver& driver, const ProviderRequest& request, std::string key) {
  ProviderResult result = driver(request, key);
  runtime::wipe(key);
  return result;
}

}  // namespace

// An empty value counts as no key. With GEMINI_API_KEY empty and GOOGLE_API_KEY set to "k", asking
// for GEMINI_API_KEY gives "k"; no other name has a fallback.
std::optional<std::string> request_key(const RouterInvokeRequest& request, std::string_view key_name) {
  auto find = [&](std::string_view name) -> std::optional<std::string> {
    auto it = request.api_keys.find(std::string(name));
    if (it == request.api_keys.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  if (auto key = find(key_name)) return key;
  if (key_name == "GEMINI_API_KEY") return find("GOOGLE_API_KEY");
  return std::nullopt;
}

KeyedOutcome invoke_with_provider_key(KeyAccounts& accounts, const std::optional<std::string>& tenant,
                                      const RouterInvokeRequest& request, const ProviderRequest& provider_request,
                                      std::string_view provider, std::string_view key_name, const KeyedDriver& driver) {
  // A pinned key account is the only key tried.
  auto pin = pinned_provider(request);
  auto pinned_account = trimmed_nonblank(request.account_id);
  // A pin for another provider is ignored here, and the call goes on to the request's key and the
  // pool.
  if (pin && *pin == provider && pinned_account) {
    if (!tenant) return failed(ProviderError::api_key_missing("BYOK_TENANT_MISSING"));
    auto key = accounts.reveal_key(*tenant, key_name, *pinned_account);
    // Two layers: the outer error means the lookup itself failed, an empty inner value means the
    // account has no key to give. Each gets its own provider error.
    if (!key) return failed(ProviderError::transport("byok reveal: " + key.error().display()));
    if (!*key) return failed(ProviderError::shape_unexpected("selected BYOK account is no longer available"));
    return served_by(with_key(driver, provider_request, std::move(**key)), *pinned_account);
  }

  // Returned whether it succeeds or fails, so a refused request key never falls through to the
  // pool. No account is named, since none supplied it.
  if (auto key = request_key(request, key_name)) return KeyedOutcome{driver(provider_request, *key), std::nullopt};

  auto pool = accounts.resolve_account_pool(tenant, key_name);
  // A failed lookup is only logged and then treated as an empty pool, so the caller sees a missing
  // key instead of the lookup error.
  if (!pool) log_line("byok_resolver: account-pool resolve failed for {}: {}", key_name, pool.error().display());
  const std::vector<std::string> ids = pool ? std::move(*pool) : std::vector<std::string>{};
  if (ids.empty()) return failed(ProviderError::api_key_missing(std::string(key_name)));

  std::optional<ProviderError> latest;
  for (const auto& account_id : ids) {
    // Without a tenant nothing can be revealed, so the pool's first account already ends in
    // BYOK_KEY_MISSING.
    auto key = tenant ? accounts.reveal_key(*tenant, key_name, account_id)
                      : Expected<std::optional<std::string>, runtime::RuntimeError>(std::nullopt);
    // A reveal failure stops the walk at once; the remaining accounts are not tried.
    if (!key) {
      log_line("byok_resolver: reveal failed for account {} ({}): {}", account_id, key_name, key.error().display());
      return failed(ProviderError::transport("byok reveal: " + key.error().display()));
    }
    if (!*key) return failed(ProviderError::api_key_missing("BYOK_KEY_MISSING"));
    ProviderResult result = with_key(driver, provider_request, std::move(**key));
    if (result) return served_by(std::move(result), account_id);
    if (!moves_on(result.error())) return failed(std::move(result).error());
    latest = std::move(result).error();
  }
  // `latest` is set here: the pool was not empty, and each pass that did not return stored its
  // error. If the first account is out of quota and the second has an invalid credential, the
  // caller gets the second error.
  return failed(std::move(*latest));
}

// The registered drivers hold `context` and `accounts` by reference, so both must outlive every
// call made through the table.
void add_api_drivers(DriverTable& table, const Context& context, KeyAccounts& accounts) {
  struct Api {
    const char* provider;
    const char* key_name;
    ProviderResult (*invoke)(const Context&, const ProviderRequest&, std::string_view);
  };
  static constexpr Api kApis[] = {
      {"anthropic-api", "ANTHROPIC_API_KEY", &invoke_via_anthropic_api},
      {"openai-api", "OPENAI_API_KEY", &invoke_via_openai_api},
      {"google-gemini-api", "GEMINI_API_KEY", &invoke_via_gemini_api},
  };
  for (const Api& api : kApis) {
    // A provider failure travels inside `outcome.result`; the IpcError side is never used by these
    // drivers.
    table.add(api.provider, [&context, &accounts, api](const AttemptCall& call) -> Expected<DriverOutcome, IpcError> {
      KeyedDriver driver = [&context, api](const ProviderRequest& request, std::string_view key) {
        return api.invoke(context, request, key);
      };
      KeyedOutcome keyed = invoke_with_provider_key(accounts, call.tenant, call.request, call.provider_request,
                                                    api.provider, api.key_name, driver);
      DriverOutcome outcome;
      outcome.result = std::move(keyed.result);
      outcome.byok_account_id = std::move(keyed.key_account_id);
      return outcome;
    });
  }
  // Takes no key, so it skips the key choice and leaves `byok_account_id` unset.
  table.add("ollama", [&context](const AttemptCall& call) -> Expected<DriverOutcome, IpcError> {
    DriverOutcome outcome;
    outcome.result = invoke_via_ollama(context, call.provider_request);
    return outcome;
  });
}

}  // namespace velmoria::router_invoke
