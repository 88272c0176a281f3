#include "commands/agent/agent_run_sources.h"

#include <mutex>
#include <unordered_map>

#include "agent/loop/memory_provider.h"
#include "auth/personal_plane.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "commands/router/router_invoke.h"
#include "retrieval/fetch.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/machine_gate.h"
#include "router_invoke/own_subscriptions.h"
#include "runtime/client.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands {

namespace {

// The tenant's bearer, or why it cannot be had: a missing one asks for a new sign-in, an unreadable
// keychain for another try (signing in again would not help a locked keyring).
Expected<std::string, IpcError> bearer_of(runtime::TokenStore& tokens, std::string_view tenant) {
  auto read = tokens.get(tenant);
  if (!read) return std::unexpected(runtime::to_ipc_error(runtime::RuntimeError(runtime::RuntimeError::Keychain{read.error()})));
  if (!*read)
    return std::unexpected(
        runtime::to_ipc_error(runtime::RuntimeError(runtime::RuntimeError::MissingToken{std::string(tenant)})));
  return std::move(**read);
}

// Why the tenant's bearer cannot be had, in the runtime client's words; none when it is stored.
std::optional<runtime::RuntimeError> bearer_refusal(runtime::TokenStore& tokens, std::string_view tenant) {
  auto read = tokens.get(tenant);
  if (!read) return runtime::RuntimeError(runtime::RuntimeError::Keychain{read.error()});
  if (!*read) return runtime::RuntimeError(runtime::RuntimeError::MissingToken{std::string(tenant)});
  runtime::wipe(**read);
  return std::nullopt;
}

constexpr std::string_view kMemoryAttestPath = "/retrieve/v1/attest-scan";
constexpr std::string_view kCredentialUnreadable = "The local memory credential could not be read.";

// The retrieval desk's edge scan and attestation for one tenant's reads during a run: each unit the
// runtime cannot vouch for is scanned on the member's own Claude Max under the run's authorizer,
// and the verdicts are attested by content hash.
class RunEdgeScanner {
 public:
  // `base`: the runtime base URL the call already resolved; without one each attestation looks it up.
  RunEdgeScanner(Context context, std::shared_ptr<runtime::TokenStore> tokens, std::string tenant,
                 std::optional<std::string> account, router_invoke::RunAuthorizer authorizer,
                 std::optional<std::string> credential, std::optional<std::string> base = std::nullopt)
      : context_(std::move(context)),
        tokens_(std::move(tokens)),
        tenant_(std::move(tenant)),
        account_(std::move(account)),
        authorizer_(std::move(authorizer)),
        credential_(std::move(credential)),
        base_(std::move(base)) {}

  using Verdicts = std::vector<std::optional<Expected<std::string, IpcError>>>;

  // One entry per unit (none: never scanned); `refused` goes up when a call on the member's
  // subscription itself failed.
  Verdicts scan(const std::vector<retrieval::EdgeScanUnit>& units, const agent::GroundingLease& lease,
                std::atomic<bool>& refused) const {
    router_invoke::RuntimeKeyAccounts accounts(context_, *tokens_);
    const router_invoke::DriverTable drivers = router_invoke_drivers(context_, accounts);
    const auto services = router_invoke::OwnSubscriptionServices::for_context(context_, drivers);
    Verdicts verdicts(units.size());
    // The scan hands each unit's own text over, so its buffer names the unit.
    std::unordered_map<const char*, std::size_t> unit_of;
    for (std::size_t i = 0; i < units.size(); ++i) unit_of.emplace(units[i].text.data(), i);
    std::mutex mutex;
    const auto record = [&](std::string_view text, const Expected<std::string, IpcError>& verdict) {
      const auto found = unit_of.find(text.data());
      if (found == unit_of.end()) return;
      std::lock_guard lock(mutex);
      verdicts[found->second] = verdict;
    };
    edge_scan::ScanLease scan_lease{lease.stop, nullptr};
    // A lease stopped by the grounding's deadline abandons a scan call under way.
    const router_invoke::StopProbe stopped = [stop = lease.stop] { return stop->load(std::memory_order_acquire); };
    auto pairs = edge_scan::scan_units_on_max(scan_lease, units, [&](std::string_view text) {
      auto verdict = edge_scan::scan_unit_on_max(text, [&](std::string_view excerpt) {
        const auto request =
            edge_scan::scan_request_for_account(tenant_, edge_scan::scanner_prompt(), excerpt, account_);
        auto reply = edge_scan::scan_completion_bounded(services, request, authorizer_, stopped);
        if (!reply) refused = true;
        return reply;
      });
      record(text, verdict);
      return verdict;
    });
    // A whole batch answered: its pairs are the verdicts.
    if (pairs)
      for (std::size_t i = 0; i < units.size() && i < pairs->size(); ++i) verdicts[i] = (*pairs)[i].second;
    return verdicts;
  }

  Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    auto base = base_ ? Expected<std::string, runtime::RuntimeError>(*base_) : runtime::runtime_base_url(context_);
    if (!base) return std::unexpected(IpcError::runtime(base.error().display()));
    auto bearer = TRY(bearer_of(*tokens_, tenant_));
    auto count = edge_scan::run_attest_scan_call(*base, kMemoryAttestPath, bearer, credential_, pairs);
    runtime::wipe(bearer);
    if (!count) return std::unexpected(std::move(count).error());
    return {};
  }

  const std::string& tenant() const { return tenant_; }
  const std::optional<std::string>& credential() const { return credential_; }

 private:
  Context context_;
  std::shared_ptr<runtime::TokenStore> tokens_;
  std::string tenant_;
  std::optional<std::string> account_;
  router_invoke::RunAuthorizer authorizer_;
  std::optional<std::string> credential_;
  std::optional<std::string> base_;
};

// One sources read at `base` with `bearer`, which is wiped after.
Expected<retrieval::RetrievalResponse, IpcError> read_sources_at(const std::string& base, std::string bearer,
                                                                 const std::string& tenant, const std::string& query,
                                                                 std::uint32_t citations,
                                                                 const std::optional<std::string>& credential) {
  retrieval::SourcesQuery q{base, std::move(bearer), tenant, query, citations, credential, std::nullopt};
  auto reply = retrieval::fetch_sources_with_probe(q);
  runtime::wipe(q.bearer);
  return reply;
}

Expected<retrieval::RetrievalResponse, IpcError> read_sources(const Context& context, runtime::TokenStore& tokens,
                                                              const std::string& tenant, const std::string& query,
                                                              std::uint32_t citations,
                                                              const std::optional<std::string>& credential) {
  auto bearer = TRY(bearer_of(tokens, tenant));
  auto base = runtime::runtime_base_url(context);
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(IpcError::runtime(base.error().display()));
  }
  return read_sources_at(*base, std::move(bearer), tenant, query, citations, credential);
}

// The runtime's sources for the member's memory, with the edge scan of what it cannot vouch for.
class RuntimeSourceReads final : public agent::MemoryReads {
 public:
  RuntimeSourceReads(Context context, std::shared_ptr<runtime::TokenStore> tokens, RunEdgeScanner scanner,
                     std::string query, std::uint32_t citations)
      : context_(std::move(context)),
        tokens_(std::move(tokens)),
        scanner_(std::move(scanner)),
        query_(std::move(query)),
        citations_(citations) {}

  Expected<retrieval::RetrievalResponse, agent::GroundingError> first_read() override {
    if (auto missing = bearer_refusal(*tokens_, scanner_.tenant()))
      return std::unexpected(
          agent::GroundingError{missing->display(), std::nullopt, agent::SkipReason::credential_missing});
    auto reply = read_again();
    if (!reply) return std::unexpected(agent::GroundingError::from_ipc(reply.error()));
    return std::move(*reply);
  }
  Expected<retrieval::RetrievalResponse, IpcError> read_again() override {
    return read_sources(context_, *tokens_, scanner_.tenant(), query_, citations_, scanner_.credential());
  }
  Scan scan(const std::vector<retrieval::EdgeScanUnit>& units, const agent::GroundingLease& lease) override {
    std::atomic<bool> refused{false};
    auto verdicts = scanner_.scan(units, lease, refused);
    return Scan{std::move(verdicts), refused.load()};
  }
  Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>& pairs) override {
    return scanner_.attest(pairs);
  }

 private:
  Context context_;
  std::shared_ptr<runtime::TokenStore> tokens_;
  RunEdgeScanner scanner_;
  std::string query_;
  std::uint32_t citations_;
};

}  // namespace

agent::MemoryGrounding memory_grounding(const Context& context, std::shared_ptr<runtime::TokenStore> tokens,
                                        router_invoke::RunAuthorizer authorizer, std::optional<std::string> account) {
  return agent::MemoryGrounding{
      [](const std::string& tenant) {
        using Credential = agent::MemoryGrounding::Credential;
        // The cached credential (restored first for an account-managed workspace); without one,
        // the index alone says whether one is required, and an index that cannot say leaves the
        // personal layer unknown.
        if (auto held = auth::cached_personal_credential_for(tenant); held && !held->empty()) return Credential::held;
        const auto required = auth::indexed_requires_personal_credential(tenant);
        if (!required) return Credential::unknown;
        return *required ? Credential::required_missing : Credential::not_required;
      },
      // True means the member's own subscription is denied for the tenant on this computer.
      [](const std::string& tenant) { return router_invoke::machine_subscription_access(tenant); },
      [context, tokens, authorizer, account](const std::string& tenant, const std::string& query,
                                             std::uint32_t citations) {
        auto credential = auth::cached_personal_credential_for(tenant);
        return std::make_shared<RuntimeSourceReads>(
            context, tokens, RunEdgeScanner(context, tokens, tenant, account, authorizer, credential), query,
            citations);
      }};
}

namespace {

// One company-sources read: the authorizer, the bearer and the sources read (scan units allowed),
// then the scan and attestation of the retrieval desk.
class CompanySourceCalls final : public agent::SourceCalls {
 public:
  CompanySourceCalls(Context context, std::shared_ptr<runtime::TokenStore> tokens, const agent::CompanySources& sources,
                     std::string query, std::uint32_t citations, std::optional<std::string> credential,
                     std::string base)
      : context_(std::move(context)),
        tokens_(std::move(tokens)),
        authorizer_(sources.authorizer),
        scanner_(context_, tokens_, sources.tenant_id, sources.account_id, sources.authorizer, std::move(credential),
                 base),
        base_(std::move(base)),
        query_(std::move(query)),
        citations_(citations) {}

  Expected<retrieval::RetrievalResponse, IpcError> read() override {
    if (auto refused = authorizer_()) return std::unexpected(IpcError::runtime(*refused));
    auto bearer = TRY(bearer_of(*tokens_, scanner_.tenant()));
    auto reply = TRY(read_sources_at(base_, std::move(bearer), scanner_.tenant(), query_, citations_,
                                     scanner_.credential()));
    TRY_VOID(agent::CompanySources::validate_envelope(scanner_.tenant(), reply, query_, true));
    return reply;
  }
  Expected<std::vector<std::pair<std::string, std::string>>, IpcError> scan(
      const std::vector<retrieval::EdgeScanUnit>& units, const agent::GroundingLease& lease,
      std::atomic<bool>& scan_failed) override {
    auto verdicts = scanner_.scan(units, lease, scan_failed);
    if (lease.stopped()) return std::unexpected(IpcError::runtime(std::string(edge_scan::kLeaseStopped)));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (!verdicts[i]) return std::unexpected(IpcError::runtime(std::string(edge_scan::kUnitAborted)));
      if (!*verdicts[i]) return std::unexpected(verdicts[i]->error());
      pairs.emplace_back(units[i].content_hash, **verdicts[i]);
    }
    return pairs;
  }
  Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>& pairs) override {
    return scanner_.attest(pairs);
  }

 private:
  Context context_;
  std::shared_ptr<runtime::TokenStore> tokens_;
  router_invoke::RunAuthorizer authorizer_;
  RunEdgeScanner scanner_;
  std::string base_;
  std::string query_;
  std::uint32_t citations_;
};

}  // namespace

// Company sources: reads under the run's authorizer, scanned and attested until nothing is left
// that the runtime cannot vouch for.
agent::CompanySources company_sources(const Context& context, std::shared_ptr<runtime::TokenStore> tokens,
                                      std::string tenant, std::optional<std::string> account,
                                      router_invoke::RunAuthorizer authorizer) {
  return agent::CompanySources{
      std::move(tenant), std::move(authorizer),
      [context, tokens](const agent::CompanySources& sources, const std::string& query, std::uint32_t citations,
                        const agent::GroundingLease& lease) -> Expected<retrieval::RetrievalResponse, IpcError> {
        // The member's credential for the workspace rides on every read and attestation of the
        // call; a keyring that cannot say whether there is one stops the call before any request.
        auto credential = auth::cached_personal_credential_read(sources.tenant_id);
        if (credential.state == auth::CachedCredentialRead::State::Unreadable)
          return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, std::string(kCredentialUnreadable)));
        // The base URL is had once for the whole call, before the authorizer and any bearer.
        auto base = runtime::runtime_base_url(context);
        if (!base) return std::unexpected(IpcError::runtime(base.error().display()));
        CompanySourceCalls calls(context, tokens, sources, query, citations, std::move(credential.credential),
                                 std::move(*base));
        return agent::fetch_clean_sources(calls, lease);
      },
      std::move(account)};
}

}  // namespace velmoria::commands
