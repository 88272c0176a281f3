// A workspace's governance as the hosted runtime keeps it (routing policy, allowed providers, shared
// keys, China egress, approved tool servers), checked against the residency contract compiled into
// the application. Nothing acts on a record that failed the check: the fetch fails instead.
// Also where each provider's traffic goes (`provider_egress`), which the residency rule needs.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"
#include "runtime/token_store.h"
#include "runtime/wire_json.h"

namespace velmoria::router_invoke {

// ---- egress -------------------------------------------------------------------------------------

enum class Egress { Us, China, Local };

// The egress of a known provider id (byte-exact), or none.
std::optional<Egress> provider_egress(std::string_view provider_id);
// "us", "china", "local", or "unknown" for none.
std::string_view egress_text(std::optional<Egress> egress);

// ---- records ------------------------------------------------------------------------------------

// One admin-approved tool-server argv with the working folder and environment names it may use.
struct McpAllowlistEntry {
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;  // none: the server runs with no working folder configured
  std::vector<std::string> env_keys;
  bool operator==(const McpAllowlistEntry&) const = default;
};

// None: the tenant does not govern registration; an empty list: nothing may be registered.
using McpAllowlist = std::optional<std::vector<McpAllowlistEntry>>;

// The runtime's reply to GET /tenants/me/governance, as read.
struct TenantGovernanceResponse {
  std::string tenant_id;
  std::optional<std::string> routing_policy;
  std::vector<std::string> allowed_providers;
  bool minimax_permitted = false;
  bool shared_keys_allowed = false;
  McpAllowlist mcp_allowlist;
};

struct PolicyEntry {
  bool allow_shared_keys = false;
  bool allow_china_egress = false;
  bool operator==(const PolicyEntry&) const = default;
};

// The residency contract: policy names in the contract's order.
struct Contract {
  std::vector<std::pair<std::string, PolicyEntry>> policies;
  const PolicyEntry* find(std::string_view name) const;
};

// The checked governance handed to callers.
struct EffectiveGovernance {
  std::string tenant_id;
  std::string routing_policy;  // as received when not blank, else "default"
  std::vector<std::string> allowed_providers;
  McpAllowlist mcp_allowlist;
  bool allow_shared_keys = false;
  bool allow_china_egress = false;
};

// Residency: only China-resident providers can be refused, and only when the policy forbids them.
bool residency_permits(const EffectiveGovernance& governance, std::string_view provider_id);
bool residency_permits(std::string_view provider_id, bool allow_china_egress);

// ---- readers ------------------------------------------------------------------------------------
// Unknown members are skipped; a known member given twice, or a required one missing, fails the
// read with the reader's message naming the member.

runtime::WireResult<McpAllowlistEntry> read_mcp_allowlist_entry(const runtime::WireValue& value);
// null reads as none; an array reads as the entries (possibly none at all).
runtime::WireResult<McpAllowlist> read_mcp_allowlist(const runtime::WireValue& value);
// The tool-server host's cache form: an object mapping tenant id to a list of entries or null.
runtime::WireResult<std::map<std::string, McpAllowlist>> read_mcp_allowlist_tenants(const runtime::WireValue& value);
runtime::WireResult<std::map<std::string, McpAllowlist>> read_mcp_allowlist_tenants(std::string_view text);

runtime::WireResult<TenantGovernanceResponse> read_governance_reply(std::string_view body);
runtime::WireResult<Contract> read_contract(std::string_view text);

// The contract compiled into this build, and its read form (read once; a contract that does not
// read is a defect of the build and stops the process).
std::string_view embedded_governance_contract();
const Contract& residency_contract();

// ---- the fetch ----------------------------------------------------------------------------------

// The reply checked against the requested tenant and the contract.
Expected<EffectiveGovernance, runtime::RuntimeError> check_governance(std::string_view requested_tenant_id,
                                                                      TenantGovernanceResponse reply,
                                                                      const Contract& contract);

// Longest governance reply read; a longer one is malformed.
inline constexpr std::size_t kMaxGovernanceReply = 1 << 20;

// The one client the governance fetches share: 5 seconds per request, connection included.
const runtime::HttpAgent& governance_agent();

// Fetches and checks the tenant's governance with its stored bearer. Blocking: worker threads only.
Expected<EffectiveGovernance, runtime::RuntimeError> fetch_effective_governance(const Context& context,
                                                                                runtime::TokenStore& tokens,
                                                                                std::string_view tenant_id);
// The same with the installed sign-in context and the keyring.
Expected<EffectiveGovernance, runtime::RuntimeError> fetch_effective_governance(std::string_view tenant_id);

}  // namespace velmoria::router_invoke
