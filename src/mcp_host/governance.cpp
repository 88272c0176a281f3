/*
 * Decides whether a tool server may be registered, by asking every team scope signed in on this
 * machine. Resolution walks the tenant index, drops personal scopes and those without a team
 * session, and gives each remaining one a policy from the live runtime or, failing that, from the
 * cache file. The check then requires each resolved policy to accept the launch, while the view
 * turns the same resolution into records for display. Live readings are written back to the cache
 * as they arrive, which is what a later offline resolution relies on. Outside access goes through
 * the functions in GovernanceSources.
 */
#include "mcp_host/governance.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "auth/session.h"
#include "auth/tenants_index.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/state_file.h"
#include "core/text/unicode_text.h"

namespace velmoria::mcp_host {
namespace fs = std::filesystem;
using text::trim_unicode_whitespace;

namespace {

constexpr std::string_view kCacheName = "mcp-policy-cache.json";

// Held by cache_refresh around its whole read and write. It is not recursive, so cache_load, which
// runs inside that span, must not take it.
std::mutex& cache_mutex() {
  static std::mutex mutex;
  return mutex;
}

Json entry_to_json(const McpAllowlistEntry& entry) {
  Json out = Json::object();
  out["command"] = entry.command;
  out["args"] = entry.args;
  out["cwd"] = entry.cwd ? Json(*entry.cwd) : Json(nullptr);
  out["env_keys"] = entry.env_keys;
  return out;
}

Expected<std::vector<std::string>, std::string> strings_of(const Json& value) {
  if (!value.is_array()) return std::unexpected(std::string("expected a sequence"));
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return std::unexpected(std::string("expected a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Only `command` is required, and unknown keys are ignored. An entry of just {"command":"npx"}
// reads as no arguments, no folder and no variable names, so it approves only a bare launch of
// npx.
Expected<McpAllowlistEntry, std::string> entry_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("expected an entry object"));
  McpAllowlistEntry entry;
  bool has_command = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "command") {
      if (!member.is_string()) return std::unexpected(std::string("command: expected a string"));
      entry.command = member.get<std::string>();
      has_command = true;
    } else if (key == "args") {
      entry.args = TRY(strings_of(member));
    } else if (key == "cwd") {
      if (member.is_null()) entry.cwd.reset();
      else if (member.is_string()) entry.cwd = member.get<std::string>();
      else return std::unexpected(std::string("cwd: expected a string or null"));
    } else if (key == "env_keys") {
      entry.env_keys = TRY(strings_of(member));
    }
  }
  if (!has_command) return std::unexpected(std::string("missing field `command`"));
  return entry;
}

// Strict as a whole: one malformed member fails the entire text, and cache_load then answers with
// the empty cache. That loses the fallback for every tenant, but never yields a half-read
// allowlist that could be taken for a real one.
Expected<PolicyCache, std::string> cache_from_text(std::string_view text) {
  auto json = TRY(parse_json_unique_keys(text, 1));  // a repeated tenant id keeps its last value
  if (!json.is_object()) return std::unexpected(std::string("expected an object"));
  PolicyCache cache;
  cache.version = 1;
  for (const auto& [key, member] : json.items()) {
    if (key == "version") {
      if (!member.is_number_unsigned() || member.get<std::uint64_t>() > 0xffffffffULL)
        return std::unexpected(std::string("version: expected u32"));
      cache.version = static_cast<std::uint32_t>(member.get<std::uint64_t>());
    } else if (key == "tenants") {
      if (!member.is_object()) return std::unexpected(std::string("tenants: expected an object"));
      for (const auto& [tenant, list] : member.items()) {
        if (list.is_null()) {
          // A null is a remembered "no restriction" and must stay distinct from a tenant that is
          // absent, which resolves to Unresolved, and from an empty list, which denies everything.
          cache.tenants[tenant] = std::nullopt;
          continue;
        }
        if (!list.is_array()) return std::unexpected(std::string("tenants: expected a list or null"));
        std::vector<McpAllowlistEntry> entries;
        for (const auto& item : list) entries.push_back(TRY(entry_from_json(item)));
        cache.tenants[tenant] = std::move(entries);
      }
    }
  }
  return cache;
}

bool blank(const std::optional<std::string>& value) {
  return !value || trim_unicode_whitespace(*value).empty();
}

std::string_view state_text(PolicyState state) {
  switch (state) {
    case PolicyState::Ungoverned: return "ungoverned";
    case PolicyState::Allowed: return "allowed";
    case PolicyState::Unresolved: break;
  }
  return "unresolved";
}

// Tells no list from an empty one: none gives Ungoverned, which lets any launch through, while an
// empty list gives Allowed with no entries, which refuses every launch.
TenantPolicy policy_of(const McpAllowlist& list) {
  if (!list) return TenantPolicy{PolicyState::Ungoverned, {}};
  return TenantPolicy{PolicyState::Allowed, *list};
}

}  // namespace

// The trimming only tests for blankness; a label that has text is returned with its spaces intact.
std::string GoverningScope::display_name() const {
  return trim_unicode_whitespace(label).empty() ? tenant_id : label;
}

// Binds each source to the real store or runtime and reduces its errors to text, so the resolution
// depends on nothing but these functions and can be run against others.
GovernanceSources process_governance_sources() {
  GovernanceSources sources;
  sources.index_rows = []() -> Expected<std::vector<GovernanceSources::IndexRow>, std::string> {
    auto index = auth::tenants_index();
    auto rows = index->read();
    if (!rows) return std::unexpected(rows.error().display());
    std::vector<GovernanceSources::IndexRow> out;
    for (const auto& row : *rows) out.push_back({row.tenant_id, row.label});
    return out;
  };
  sources.peek_personal_session = [](std::string_view tenant) -> Expected<bool, std::string> {
    auto found = auth::peek_personal_session(tenant);
    if (!found) return std::unexpected(found.error().display());
    return found->has_value();
  };
  sources.peek_team_session = [](std::string_view tenant) -> Expected<bool, std::string> {
    auto found = auth::peek_session(tenant);
    if (!found) return std::unexpected(found.error().display());
    return found->has_value();
  };
  sources.fetch_allowlist = [](std::string_view tenant) -> Expected<McpAllowlist, std::string> {
    auto governance = router_invoke::fetch_effective_governance(tenant);
    if (!governance) return std::unexpected(governance.error().display());
    return std::move(governance->mcp_allowlist);
  };
  sources.cache_folder = []() -> std::optional<fs::path> {
    auto dir = resolved_dir();
    if (!dir) return std::nullopt;
    return *dir;
  };
  return sources;
}

std::string cache_to_text(const PolicyCache& cache) {
  Json out = Json::object();
  out["version"] = cache.version;
  Json tenants = Json::object();
  for (const auto& [tenant, list] : cache.tenants) {  // std::map: byte order
    if (!list) {
      tenants[tenant] = nullptr;
      continue;
    }
    Json entries = Json::array();
    for (const auto& entry : *list) entries.push_back(entry_to_json(entry));
    tenants[tenant] = std::move(entries);
  }
  out["tenants"] = std::move(tenants);
  return out.dump(2);
}

// A failure is not reported, as callers need only know that nothing is cached: the resolution then
// leaves the scope Unresolved, and a refresh starts a new file.
PolicyCache cache_load(const fs::path& folder) {
  auto text = read_state_bytes(folder / kCacheName);
  if (!text) return {};
  auto cache = cache_from_text(*text);
  if (!cache) return {};
  return std::move(*cache);
}

void cache_refresh(const fs::path& folder, const std::string& tenant_id, const McpAllowlist& live) {
  std::lock_guard lock(cache_mutex());
  auto cache = cache_load(folder);
  // Looked up with find because indexing would insert an empty optional. A first reading of "no
  // restriction" would then seem to be stored already and never reach the file.
  auto it = cache.tenants.find(tenant_id);
  if (it != cache.tenants.end() && it->second == live) return;
  cache.tenants[tenant_id] = live;
  // Failing to create the folder or write the file costs only the later fallback; the caller
  // already holds the live policy and goes on with it.
  std::error_code ec;
  create_private_folders(folder, ec);
  if (ec) return;
  (void)write_file_atomic(folder / kCacheName, cache_to_text(cache), 0600);
}

// Only an unreadable index fails the whole call. Trouble with a single tenant is recorded as that
// scope's state, so the other scopes are still resolved and can be shown.
Expected<Resolution, IpcError> resolve_governing_policies(const GovernanceSources& sources) {
  auto rows = sources.index_rows();
  if (!rows)
    return std::unexpected(IpcError::mcp(fmt::format(
        "cannot establish which scopes govern MCP registration on this machine ({}). Refusing rather than assuming none do.",
        "could not read the tenant index: " + rows.error())));
  Resolution resolution;
  for (const auto& row : *rows) {
    // A personal scope never governs; a failed peek counts as no personal session.
    if (auto personal = sources.peek_personal_session(row.tenant_id); personal && *personal) continue;
    auto team = sources.peek_team_session(row.tenant_id);
    // Only a definite "no session" drops the tenant. A failed peek falls through and is kept as
    // Unresolved, because skipping it would lift a policy that may well apply.
    if (team && !*team) continue;
    GoverningScope scope{row.tenant_id, row.label};
    if (!team) {
      auto reason = fmt::format("could not resolve the session for `{}`: {}", row.tenant_id, team.error());
      log_line("[mcp_policy] could not read the session for `{}` ({}); that scope fails closed rather than widening",
               row.tenant_id, reason);
      resolution.emplace_back(std::move(scope), TenantPolicy{PolicyState::Unresolved, {}});
      continue;
    }
    auto live = sources.fetch_allowlist(row.tenant_id);
    if (live) {
      if (auto folder = sources.cache_folder()) cache_refresh(*folder, row.tenant_id, *live);
      resolution.emplace_back(std::move(scope), policy_of(*live));
      continue;
    }
    log_line("[mcp_policy] live policy read failed for `{}` ({}); falling back to the cached policy", row.tenant_id,
             live.error());
    // Begins as Unresolved, so a missing cache folder, an unreadable file and a tenant never
    // cached all end in refusal. A cached null does count as an answer and gives Ungoverned.
    TenantPolicy policy{PolicyState::Unresolved, {}};
    if (auto folder = sources.cache_folder()) {
      auto cache = cache_load(*folder);
      if (auto it = cache.tenants.find(row.tenant_id); it != cache.tenants.end()) policy = policy_of(it->second);
    }
    resolution.emplace_back(std::move(scope), std::move(policy));
  }
  return resolution;
}

// Compares a launch with one approval. The command and folder are compared without surrounding
// white space, but arguments must agree exactly in text, number and order: {"-y", "a"} does not
// match {"a", "-y"}.
bool entry_matches(const McpAllowlistEntry& entry, const McpConfig& config) {
  if (trim_unicode_whitespace(entry.command) != trim_unicode_whitespace(config.command)) return false;
  if (entry.args != config.args) return false;
  // A missing folder and one of only white space count as the same, so they match each other but
  // never a named folder.
  const bool entry_blank = blank(entry.cwd), config_blank = blank(config.cwd);
  if (entry_blank || config_blank) {
    if (entry_blank != config_blank) return false;
  } else if (trim_unicode_whitespace(*entry.cwd) != trim_unicode_whitespace(*config.cwd)) {
    return false;
  }
  // Only names are compared, not values, and the launch may use fewer than were approved. With A
  // and B approved, a launch setting A passes and one setting A and C fails.
  for (const auto& [name, value] : config.env)
    if (std::find(entry.env_keys.begin(), entry.env_keys.end(), name) == entry.env_keys.end()) return false;
  return true;
}

// The scopes combine by "and": if one scope lists the launch and another is Unresolved, it is
// refused. The first refusal in index order is the one reported, and an empty resolution allows
// the launch.
Expected<void, IpcError> ensure_allowed_with(const McpConfig& config, const Resolution& resolution) {
  for (const auto& [scope, policy] : resolution) {
    switch (policy.state) {
      case PolicyState::Ungoverned: break;
      case PolicyState::Unresolved:
        return std::unexpected(IpcError::mcp(fmt::format(
            "cannot verify the MCP server policy for team scope `{}` (the runtime is unreachable and nothing is cached). "
            "Refusing to register until the policy can be read.",
            scope.display_name())));
      case PolicyState::Allowed:
        // For an empty list none_of is true, which is how an allowlist without entries refuses
        // everything.
        if (std::none_of(policy.allowed.begin(), policy.allowed.end(),
                         [&](const McpAllowlistEntry& entry) { return entry_matches(entry, config); }))
          return std::unexpected(IpcError::mcp(fmt::format(
              "`{}` is not on the MCP server allowlist for team scope `{}` (the approval covers a server's exact command, "
              "arguments, working directory and environment). An admin of that scope can approve it.",
              config.command, scope.display_name())));
        break;
    }
  }
  return {};
}

// Resolves afresh on each call, so a changed allowlist takes effect at the next check, at the
// price of a policy fetch for each governing scope.
Expected<void, IpcError> ensure_allowed(const McpConfig& config, const GovernanceSources& sources) {
  auto resolution = TRY(resolve_governing_policies(sources));
  return ensure_allowed_with(config, resolution);
}

// The two flags are independent: one Allowed and one Unresolved scope set both, and an Ungoverned
// scope sets neither though it is still listed. The state text is needed to read an empty
// `allowed`, which means deny-all only when the state is "allowed".
McpGovernanceView governance_view(const Resolution& resolution) {
  McpGovernanceView view;
  for (const auto& [scope, policy] : resolution) {
    McpGovernanceScope out{scope.tenant_id, scope.display_name(), std::string(state_text(policy.state)), {}};
    if (policy.state == PolicyState::Allowed)
      for (const auto& e : policy.allowed) out.allowed.push_back({e.command, e.args, e.cwd, e.env_keys});
    view.governed = view.governed || policy.state == PolicyState::Allowed;
    view.unresolved = view.unresolved || policy.state == PolicyState::Unresolved;
    view.scopes.push_back(std::move(out));
  }
  return view;
}

}  // namespace velmoria::mcp_host
