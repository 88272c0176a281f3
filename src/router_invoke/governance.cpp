/*
 * Turns the runtime's governance reply for a tenant into the flags that routing obeys, and decides
 * which providers those flags permit. A fetch sends the request with a bearer token, reads the
 * JSON strictly into a reply, and passes it to check_governance, which accepts it only if it
 * agrees with the contract embedded in the program. The resulting flags are taken from the
 * contract, not from the reply. The contract, the HTTP agent and the field tables are built on
 * first use and shared for the rest of the process.
 */
#include "router_invoke/governance.h"

#include <fmt/format.h>

#include <algorithm>

#include "auth/keyring_token_store.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "router_invoke/wire_reading.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::router_invoke {

namespace {

struct EgressRow {
  std::string_view provider;
  Egress egress;
};
// A provider's egress is known only through this table. An id without a row has no egress, which
// residency_permits does not treat as China, so a new provider with China egress needs a row here
// before the flag can hold it back.
constexpr EgressRow kEgress[] = {
    {"claude-max", Egress::Us},        {"openai-codex", Egress::Us}, {"google-gemini-cli", Egress::Us},
    {"anthropic-api", Egress::Us},     {"openai-api", Egress::Us},   {"google-gemini-api", Egress::Us},
    {"nvidia-build", Egress::Us},      {"nano-banana", Egress::Us},  {"minimax", Egress::China},
    {"ollama", Egress::Local},         {"lmstudio", Egress::Local},
};

// All or nothing: the first entry that fails to read fails the whole list, so a partly read
// allowlist never gets out. An empty array is a valid, empty list.
WireResult<std::vector<McpAllowlistEntry>> read_entries(const WireValue& value) {
  if (!value.is_array()) return std::unexpected(WireReadError{"expected a sequence of McpAllowlistEntry"});
  std::vector<McpAllowlistEntry> out;
  out.reserve(value.items.size());
  for (const auto& item : value.items) out.push_back(TRY(read_mcp_allowlist_entry(item)));
  return out;
}

WireResult<PolicyEntry> read_policy_entry(const WireValue& value) {
  using F = WireField<PolicyEntry>;
  using P = F::Presence;
  // The table is the same for every call, so it is built once; as a local static its
  // initialisation is also thread-safe.
  static const std::vector<F> fields{
      {"allow_shared_keys", P::Required, runtime::wire_member(&PolicyEntry::allow_shared_keys, runtime::read_wire_bool)},
      {"allow_china_egress", P::Required, runtime::wire_member(&PolicyEntry::allow_china_egress, runtime::read_wire_bool)},
  };
  return runtime::read_wire_record(value, "PolicyEntry", fields);
}

}  // namespace

std::optional<Egress> provider_egress(std::string_view provider_id) {
  for (const auto& row : kEgress)
    if (row.provider == provider_id) return row.egress;
  return std::nullopt;
}

std::string_view egress_text(std::optional<Egress> egress) {
  if (!egress) return "unknown";
  switch (*egress) {
    case Egress::Us: return "us";
    case Egress::China: return "china";
    case Egress::Local: return "local";
  }
  // Reached only if the value matches none of the enumerators.
  return "unknown";
}

// Only China egress depends on the flag. With the flag false, "minimax" compares equal to China
// and is refused, while "ollama" (Local) passes. An id the table lacks compares as an empty
// optional, which differs from China, so it passes as well.
bool residency_permits(std::string_view provider_id, bool allow_china_egress) {
  return provider_egress(provider_id) != Egress::China || allow_china_egress;
}

bool residency_permits(const EffectiveGovernance& governance, std::string_view provider_id) {
  return residency_permits(provider_id, governance.allow_china_egress);
}

// The name must match exactly; trimming is the caller's job. The pointer refers into this
// contract, so it is valid only while the contract lives and its policies are unchanged.
const PolicyEntry* Contract::find(std::string_view name) const {
  for (const auto& [policy, entry] : policies)
    if (policy == name) return &entry;
  return nullptr;
}

WireResult<McpAllowlistEntry> read_mcp_allowlist_entry(const WireValue& value) {
  using F = WireField<McpAllowlistEntry>;
  using P = F::Presence;
  static const std::vector<F> fields{
      {"command", P::Required, runtime::wire_member(&McpAllowlistEntry::command, runtime::read_wire_string)},
      {"args", P::Defaulted, runtime::wire_member(&McpAllowlistEntry::args, runtime::read_wire_strings)},
      {"cwd", P::Optional, runtime::wire_member(&McpAllowlistEntry::cwd, runtime::read_wire_optional_string)},
      {"env_keys", P::Defaulted, runtime::wire_member(&McpAllowlistEntry::env_keys, runtime::read_wire_strings)},
  };
  return runtime::read_wire_record(value, "McpAllowlistEntry", fields);
}

WireResult<McpAllowlist> read_mcp_allowlist(const WireValue& value) {
  // Null has to be handled first, because read_entries would refuse it as not being a sequence.
  if (value.kind == WireValue::Kind::Null) return McpAllowlist{};
  return McpAllowlist(TRY(read_entries(value)));
}

WireResult<std::map<std::string, McpAllowlist>> read_mcp_allowlist_tenants(const WireValue& value) {
  auto members = runtime::read_wire_members(value, read_mcp_allowlist);
  if (!members) return std::unexpected(std::move(members).error());
  // The entries are moved out of the list that was read, which is discarded here anyway, so the
  // allowlists are not copied.
  return std::map<std::string, McpAllowlist>(std::make_move_iterator(members->begin()),
                                             std::make_move_iterator(members->end()));
}

WireResult<std::map<std::string, McpAllowlist>> read_mcp_allowlist_tenants(std::string_view text) {
  return read_mcp_allowlist_tenants(TRY(runtime::parse_wire_json(text)));
}

WireResult<TenantGovernanceResponse> read_governance_reply(std::string_view body) {
  using R = TenantGovernanceResponse;
  using F = WireField<R>;
  using P = F::Presence;
  // The mcp_allowlist member has its own reader, so one bad entry inside it makes the whole
  // governance reply unreadable.
  static const std::vector<F> fields{
      {"tenant_id", P::Required, runtime::wire_member(&R::tenant_id, runtime::read_wire_string)},
      {"routing_policy", P::Optional, runtime::wire_member(&R::routing_policy, runtime::read_wire_optional_string)},
      {"allowed_providers", P::Required, runtime::wire_member(&R::allowed_providers, runtime::read_wire_strings)},
      {"minimax_permitted", P::Required, runtime::wire_member(&R::minimax_permitted, runtime::read_wire_bool)},
      {"shared_keys_allowed", P::Required, runtime::wire_member(&R::shared_keys_allowed, runtime::read_wire_bool)},
      {"mcp_allowlist", P::Optional, runtime::wire_member(&R::mcp_allowlist, read_mcp_allowlist)},
  };
  return runtime::read_wire_record(TRY(runtime::parse_wire_json(body)), "TenantGovernanceResponse", fields);
}

// The top level is walked by hand, so members other than `policies` are ignored, while a second
// `policies` is an error rather than one silently winning over the other.
WireResult<Contract> read_contract(std::string_view text) {
  WireValue value = TRY(runtime::parse_wire_json(text));
  if (!value.is_object()) return std::unexpected(WireReadError{"expected Contract"});
  // Points into `value`, which must therefore stay alive and unchanged until the entries have been
  // read at the end.
  const WireValue* policies = nullptr;
  for (const auto& [name, member] : value.members) {
    if (name != "policies") continue;
    if (policies) return std::unexpected(WireReadError{"duplicate field `policies`"});
    policies = &member;
  }
  if (!policies) return std::unexpected(WireReadError{"missing field `policies`"});
  if (!policies->is_object()) return std::unexpected(WireReadError{"field `policies`: expected a map"});
  return Contract{TRY(runtime::read_wire_members(*policies, read_policy_entry))};
}

// Read once, on the first call. The text ships inside the program, so a failure to read it cannot
// be mended by retrying, and the process stops instead of running without residency rules.
const Contract& residency_contract() {
  static const Contract contract = [] {
    auto read = read_contract(embedded_governance_contract());
    if (!read) fatal("the embedded residency contract does not read: " + read.error().message);
    return std::move(*read);
  }();
  return contract;
}

Expected<EffectiveGovernance, RuntimeError> check_governance(std::string_view requested_tenant_id,
                                                             TenantGovernanceResponse reply,
                                                             const Contract& contract) {
  // Checked before anything else, so that one tenant's policy is never applied to another.
  if (reply.tenant_id != requested_tenant_id)
    return std::unexpected(malformed(fmt::format("governance tenant mismatch: requested {}, received {}",
                                                 requested_tenant_id, reply.tenant_id)));
  // An unknown or missing policy gets both flags false: such a tenant passes only when the runtime
  // also reports neither China egress nor shared keys.
  PolicyEntry flags;
  // This is a view into the reply's own string, so that string must not be moved from while the
  // view is in use. An absent policy and one of only white space both become empty and skip the
  // lookup.
  std::string_view policy = reply.routing_policy ? text::trim_unicode_whitespace(*reply.routing_policy) : "";
  if (!policy.empty())
    if (const PolicyEntry* entry = contract.find(policy)) flags = *entry;

  const bool lists_minimax =
      std::find(reply.allowed_providers.begin(), reply.allowed_providers.end(), "minimax") != reply.allowed_providers.end();
  // Every statement of the reply must match the contract. For an entry with China egress true and
  // shared keys false, the reply has to list minimax, say minimax_permitted true and say
  // shared_keys_allowed false; one difference, such as minimax missing from the list, refuses the
  // whole reply.
  if (lists_minimax != reply.minimax_permitted || reply.minimax_permitted != flags.allow_china_egress ||
      reply.shared_keys_allowed != flags.allow_shared_keys)
    return std::unexpected(malformed("runtime governance disagrees with the shipped residency contract"));

  EffectiveGovernance out;
  out.tenant_id = std::move(reply.tenant_id);
  // The emptiness test runs before the move, while the view is still valid. A named policy is
  // stored as received, with any surrounding white space, since trimming served only the lookup.
  // "default" is just a label: it is not looked up in the contract.
  out.routing_policy = policy.empty() ? std::string("default") : std::move(*reply.routing_policy);
  out.allowed_providers = std::move(reply.allowed_providers);
  out.mcp_allowlist = std::move(reply.mcp_allowlist);
  out.allow_shared_keys = flags.allow_shared_keys;
  out.allow_china_egress = flags.allow_china_egress;
  return out;
}

const runtime::HttpAgent& governance_agent() {
  // Kept until exit: callers on any thread may still be using it while the process ends.
  static const runtime::HttpAgent* agent = new runtime::HttpAgent(std::chrono::seconds(5));
  return *agent;
}

Expected<EffectiveGovernance, RuntimeError> fetch_effective_governance(const Context& context,
                                                                       runtime::TokenStore& tokens,
                                                                       std::string_view tenant_id) {
  // Worked out before a token is asked for, so a missing base address fails without touching the
  // token store.
  const std::string url = TRY(runtime::runtime_base_url(context)) + "/tenants/me/governance";
  return runtime::with_bearer_for(
      tokens, tenant_id, [&](const std::string& bearer) -> Expected<EffectiveGovernance, RuntimeError> {
        // Built inside the callback because the bearer is handed in per run and send consumes the
        // request.
        runtime::HttpRequest request;
        request.url = url;
        request.set_header(runtime::kAuthorizationHeader, "Bearer " + bearer);
        request.body_limit = kMaxGovernanceReply;
        auto reply = governance_agent().send(std::move(request));
        if (!reply) return std::unexpected(runtime::translate_ureq_error(std::move(reply).error()));
        // A cut body would most likely fail as broken JSON, so the length is reported first as the
        // real cause.
        if (reply->body_cut)
          return std::unexpected(malformed(fmt::format("governance reply longer than {} bytes", kMaxGovernanceReply)));
        auto read = read_governance_reply(reply->body);
        // A reply that does not read and one that disagrees with the contract both come back as
        // malformed, so callers get no flags in either case.
        if (!read) return std::unexpected(malformed(read.error().message));
        return check_governance(tenant_id, std::move(*read), residency_contract());
      });
}

Expected<EffectiveGovernance, RuntimeError> fetch_effective_governance(std::string_view tenant_id) {
  return fetch_effective_governance(auth::sign_in_context(), *auth::keyring_token_store(), tenant_id);
}

}  // namespace velmoria::router_invoke
