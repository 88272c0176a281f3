/*
 * Turns a key name into an ordered list of account ids, and one account id into its key, through
 * the runtime's byok endpoints. Replies go through record readers driven by field tables, and
 * account_pool then orders the accounts of the matching provider. Revealing a key looks in the
 * process-wide cache first and stores a fetched key there, so RuntimeKeyAccounts objects share
 * what they reveal. An unknown key name yields an empty answer in both lookups, while transport
 * and parsing failures come back as errors.
 */
#include "router_invoke/byok_resolver.h"

#include <fmt/format.h>

#include <chrono>

#include "auth/scope_ids.h"
#include "router_config/revealed_key_cache.h"
#include "router_invoke/wire_reading.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::router_invoke {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kTimeoutSeconds = 30;

WireResult<AccountSummary> read_account(const WireValue& v) {
  using F = WireField<AccountSummary>;
  using P = F::Presence;
  static const std::vector<F> fields{
      {"id", P::Required, runtime::wire_member(&AccountSummary::id, runtime::read_wire_string)},
      {"is_default", P::Required, runtime::wire_member(&AccountSummary::is_default, runtime::read_wire_bool)},
  };
  return runtime::read_wire_record(v, "AccountSummary", fields);
}

// One unreadable entry fails the whole list, so a caller never gets a partial pool.
WireResult<std::vector<AccountSummary>> read_accounts(const WireValue& v) {
  if (!v.is_array()) return std::unexpected(WireReadError{"expected a sequence"});
  std::vector<AccountSummary> out;
  for (const auto& item : v.items) out.push_back(TRY(read_account(item)));
  return out;
}

WireResult<ProviderStatus> read_provider_status(const WireValue& v) {
  using F = WireField<ProviderStatus>;
  using P = F::Presence;
  // A reply without a default_account_id is still accepted; account_pool then relies on the
  // is_default marks.
  static const std::vector<F> fields{
      {"accounts", P::Required, runtime::wire_member(&ProviderStatus::accounts, read_accounts)},
      {"default_account_id", P::Optional,
       runtime::wire_member(&ProviderStatus::default_account_id, runtime::read_wire_optional_string)},
  };
  return runtime::read_wire_record(v, "ProviderStatus", fields);
}

WireResult<std::vector<std::pair<std::string, ProviderStatus>>> read_providers(const WireValue& v) {
  return runtime::read_wire_members(v, read_provider_status);
}

struct RevealResponse {
  std::string api_key;
};

WireResult<RevealResponse> read_reveal(std::string_view body) {
  using F = WireField<RevealResponse>;
  static const std::vector<F> fields{
      {"api_key", F::Presence::Required, runtime::wire_member(&RevealResponse::api_key, runtime::read_wire_string)},
  };
  // The parser's message quotes what it last read, which here could be part of a key.
  auto parsed = runtime::parse_wire_json(body);
  if (!parsed) return std::unexpected(WireReadError{"malformed JSON"});
  return runtime::read_wire_record(*parsed, "RevealResponse", fields);
}

Expected<runtime::HttpResponse, RuntimeError> send(const runtime::HttpRequest& request) {
  auto reply = request.send();
  if (!reply) return std::unexpected(runtime::translate_ureq_error(std::move(reply).error()));
  return std::move(*reply);
}

}  // namespace

// The answer serves as the provider's name in the status reply, the reveal path and the cache key,
// so both Gemini key names reach the same accounts and share cached keys.
std::optional<std::string_view> env_var_to_byok_provider(std::string_view key_name) {
  if (key_name == "ANTHROPIC_API_KEY") return "claude";
  if (key_name == "OPENAI_API_KEY") return "openai";
  if (key_name == "GEMINI_API_KEY" || key_name == "GOOGLE_API_KEY") return "gemini";
  return std::nullopt;
}

WireResult<StatusResponse> read_byok_status(std::string_view body) {
  using F = WireField<StatusResponse>;
  static const std::vector<F> fields{
      {"providers", F::Presence::Required, runtime::wire_member(&StatusResponse::providers, read_providers)},
  };
  return runtime::read_wire_record(TRY(runtime::parse_wire_json(body)), "StatusResponse", fields);
}

// With accounts a, b (marked default) and c, a default_account_id of "c" gives c, a, b. If it
// names an id that is not listed, b leads instead and the result is b, a, c. With neither a listed
// nor a marked default, the received order stands.
std::vector<std::string> account_pool(const ProviderStatus& status) {
  std::optional<std::string> lead;
  if (status.default_account_id)
    for (const auto& a : status.accounts)
      if (a.id == *status.default_account_id) lead = a.id;
  // Also reached when the named default is not among the accounts, so an unlisted id never enters
  // the pool.
  if (!lead)
    for (const auto& a : status.accounts)
      if (a.is_default) {
        lead = a.id;
        break;
      }
  std::vector<std::string> pool;
  auto add = [&](const std::string& id) {
    // The lead is met again in the pass over all accounts, and this search drops that second copy
    // as well as ids the reply repeats, keeping the first position.
    if (std::find(pool.begin(), pool.end(), id) == pool.end()) pool.push_back(id);
  };
  if (lead) add(*lead);
  for (const auto& a : status.accounts) add(a.id);
  return pool;
}

Expected<std::vector<std::string>, RuntimeError> RuntimeKeyAccounts::resolve_account_pool(
    const std::optional<std::string>& tenant, std::string_view key_name) {
  auto provider = env_var_to_byok_provider(key_name);
  auto tenant_id = trimmed_nonblank(tenant);
  // Settled before any bearer or network use: with no known provider or a blank tenant there is
  // nothing to ask for, and the caller sees an empty pool rather than an error.
  if (!provider || !tenant_id) return std::vector<std::string>{};
  const std::string url = TRY(runtime::runtime_base_url(context_)) + "/byok";
  return runtime::with_bearer_for(
      tokens_, *tenant_id, [&](const std::string& bearer) -> Expected<std::vector<std::string>, RuntimeError> {
        auto request = TRY(runtime::bearer_request("GET", url, bearer, std::nullopt, kTimeoutSeconds));
        auto reply = TRY(send(request));
        auto status = read_byok_status(reply.body);
        if (!status) return std::unexpected(malformed("byok status: " + status.error().message));
        for (const auto& [name, entry] : status->providers)
          if (name == *provider) return account_pool(entry);
        // The status was readable but does not list this provider, which counts as having no
        // accounts.
        return std::vector<std::string>{};
      });
}

Expected<std::optional<std::string>, RuntimeError> RuntimeKeyAccounts::reveal_key(std::string_view tenant,
                                                                                  std::string_view key_name,
                                                                                  std::string_view account_id) {
  auto provider = env_var_to_byok_provider(key_name);
  if (!provider) return std::optional<std::string>{};
  // One cache for the process, which the key commands empty after every change.
  router_config::RevealedKeyCache& cache = router_config::revealed_key_cache();
  // Checked before the base address and the bearer are fetched, so a fresh entry answers without a
  // request.
  if (auto fresh = cache.fresh(tenant, *provider, account_id, context_.clock().steady_now()))
    return std::optional<std::string>(std::move(*fresh));
  const std::string base = TRY(runtime::runtime_base_url(context_));
  return runtime::with_bearer_for(
      tokens_, tenant, [&](const std::string& bearer) -> Expected<std::optional<std::string>, RuntimeError> {
        // The id becomes part of the request path, so it must pass as a single segment before the
        // address is formatted. The error names the field and leaves the value out.
        if (!auth::runtime_path_segment("byok account id", account_id))
          return std::unexpected(RuntimeError(RuntimeError::Invalid{"byok account id"}));
        const std::string url = fmt::format("{}/byok/{}/accounts/{}/reveal", base, *provider, account_id);
        auto request = TRY(runtime::bearer_request("POST", url, bearer, std::nullopt, kTimeoutSeconds));
        auto reply = TRY(send(request));
        auto revealed = read_reveal(reply.body);
        // Wiped before the result is examined, so the failure return below also leaves the reply's
        // body cleared. The key that was read lives on in its own string.
        runtime::wipe(reply.body);
        if (!revealed) return std::unexpected(malformed("byok reveal: " + revealed.error().message));
        // Must come before the return, which moves the key out. The clock is read again here, so
        // the entry's age counts from the reply and not from the start of the call.
        cache.store(tenant, *provider, account_id, revealed->api_key, context_.clock().steady_now());
        return std::optional<std::string>(std::move(revealed->api_key));
      });
}

void byok_invalidate_resolver_cache() { router_config::revealed_key_cache().clear(); }

}  // namespace velmoria::router_invoke
