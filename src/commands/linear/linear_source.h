// The workspace's Linear source, kept by the hosted runtime under /admin/linear-source/{tenant}:
// routing configuration, the sealed API key (only ever seen masked), and the issue cache with its
// degrade marker. Five commands read and change it; a sixth proves a pasted key against Linear
// itself before it is stored. The key crosses the command boundary only inwards, and no answer,
// error or log line carries it. Every body runs on the blocking pool through `run_network`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/active_tenant.h"
#include "core/context.h"
#include "core/record.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands {

struct LinearSourceConfig {
  bool enabled = false;
  std::vector<std::string> team_keys;
  std::int64_t max_issues = 200;
  VELMORIA_RECORD(LinearSourceConfig, " The Linear source's routing configuration; never the key.")
  static constexpr auto fields() {
    return std::tuple{
        defaulted_field("enabled", &LinearSourceConfig::enabled, " Whether the source is on (false when missing)."),
        defaulted_field("team_keys", &LinearSourceConfig::team_keys,
                        " Team keys to route, case-sensitive; empty means every team the key can read."),
        defaulted_field("max_issues", &LinearSourceConfig::max_issues, " Issue limit, 1 to 250 (200 when missing).")};
  }
  bool operator==(const LinearSourceConfig&) const = default;
};

struct LinearCredentialStatus {
  bool configured = false;
  std::optional<std::string> api_key_masked;
  std::optional<std::string> updated_at;
  VELMORIA_RECORD(LinearCredentialStatus,
                  " Whether a key is stored. A null mask with `configured` true is a sealed key that cannot be read.")
  static constexpr auto fields() {
    return std::tuple{field("configured", &LinearCredentialStatus::configured, " The one source of truth for whether a key is saved."),
                      field("api_key_masked", &LinearCredentialStatus::api_key_masked, " The masked suffix of the key."),
                      field("updated_at", &LinearCredentialStatus::updated_at)};
  }
  bool operator==(const LinearCredentialStatus&) const = default;
};

struct LinearDegradeStatus {
  std::string failure_reason;
  std::string last_error;
  std::string at;
  VELMORIA_RECORD(LinearDegradeStatus, " The marker of the last failed refresh.")
  static constexpr auto fields() {
    return std::tuple{field("failure_reason", &LinearDegradeStatus::failure_reason),
                      field("last_error", &LinearDegradeStatus::last_error), field("at", &LinearDegradeStatus::at)};
  }
  bool operator==(const LinearDegradeStatus&) const = default;
};

struct LinearCacheStatus {
  std::optional<std::string> synced_at;
  std::int64_t issue_count = 0;
  std::optional<LinearDegradeStatus> degrade;
  VELMORIA_RECORD(LinearCacheStatus,
                  " Freshness of the issue cache: never synced, first sync failed, healthy, or stale last-good.")
  static constexpr auto fields() {
    return std::tuple{field("synced_at", &LinearCacheStatus::synced_at, " The time of the last successful fill."),
                      defaulted_field("issue_count", &LinearCacheStatus::issue_count, " The issues in the cache."),
                      field("degrade", &LinearCacheStatus::degrade, " The marker of the last failure: its reason, the last error and its time.")};
  }
  bool operator==(const LinearCacheStatus&) const = default;
};

struct LinearSourceStatus {
  std::string tenant_id;
  std::optional<LinearSourceConfig> config;
  LinearCredentialStatus credential;
  LinearCacheStatus cache;
  VELMORIA_RECORD(LinearSourceStatus, " The workspace's Linear source as the runtime reports it.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &LinearSourceStatus::tenant_id),
                      field("config", &LinearSourceStatus::config, " The routing configuration (`enabled`, `team_keys`, `max_issues`); null when none is stored."),
                      field("credential", &LinearSourceStatus::credential),
                      field("cache", &LinearSourceStatus::cache)};
  }
  bool operator==(const LinearSourceStatus&) const = default;
};

struct LinearRefreshResult {
  bool ok = false;
  std::string status;
  std::int64_t issue_count = 0;
  std::optional<std::string> failure_reason;
  VELMORIA_RECORD(LinearRefreshResult, " The outcome of a refresh; a failed one is `ok` false, not an error.")
  static constexpr auto fields() {
    return std::tuple{field("ok", &LinearRefreshResult::ok), field("status", &LinearRefreshResult::status, " The refresh's status; \"disabled\" when no configuration is stored or `enabled` is false, and then\n"
                                                               " no degrade marker was written."),
                      defaulted_field("issue_count", &LinearRefreshResult::issue_count),
                      defaulted_field("failure_reason", &LinearRefreshResult::failure_reason)};
  }
  bool operator==(const LinearRefreshResult&) const = default;
};

struct LinearTeam {
  std::string key;
  std::string name;
  VELMORIA_RECORD(LinearTeam, " One team the key can read.")
  static constexpr auto fields() {
    return std::tuple{field("key", &LinearTeam::key), field("name", &LinearTeam::name)};
  }
  bool operator==(const LinearTeam&) const = default;
};

struct LinearValidateKeyOutcome {
  std::string workspace_name;
  std::string url_key;
  std::vector<LinearTeam> teams;
  bool truncated = false;
  VELMORIA_RECORD(LinearValidateKeyOutcome,
                  " What a pasted key proves: its Linear workspace and the teams it reads. `truncated`: more teams\n"
                  " exist than were read, so a team key not listed is unverifiable rather than unreadable.")
  static constexpr auto fields() {
    return std::tuple{field("workspace_name", &LinearValidateKeyOutcome::workspace_name, " The Linear organisation's name."),
                      field("url_key", &LinearValidateKeyOutcome::url_key, " The Linear organisation's URL key."),
                      field("teams", &LinearValidateKeyOutcome::teams, " The teams the key can read, each with its team key and display name."),
                      field("truncated", &LinearValidateKeyOutcome::truncated, " True when the workspace has more teams than the paginated preflight could fetch (at most 10\n"
                        " pages of 100 teams).")};
  }
  bool operator==(const LinearValidateKeyOutcome&) const = default;
};

namespace linear_source {

// The pasted key trimmed of Unicode white space, when 1 to 4096 bytes without a control character.
std::optional<std::string> valid_linear_api_key(std::string_view key);
// The configuration check of a write: the first refusal's sentence, or none.
std::optional<std::string> config_refusal(const LinearSourceConfig& config);

// A personal-access refusal keeps its own kind; everything else is the tenant kind.
IpcError runtime_to_ipc(const runtime::RuntimeError& error);
// For the configuration and credential writes: a 409 refusal is the reload sentence.
IpcError linear_runtime_to_ipc(const runtime::RuntimeError& error);

// Readers of the runtime's replies ("Failed to read JSON: ..." on a breach).
Expected<LinearSourceStatus, std::string> read_status(std::string_view body);
Expected<LinearRefreshResult, std::string> read_refresh(std::string_view body);

// Each page request's whole limit, connection and reading the answer included.
inline constexpr std::chrono::seconds kPageLimit{20};
// kPageLimit, or VELMORIA_LINEAR_CALL_LIMIT_MS when set to a positive number (tests shorten it).
std::chrono::milliseconds page_limit();

// The paged key check against Linear's GraphQL endpoint at `url` (the key already checked and
// trimmed). `steady_now` is the clock of the 45-second budget; `limit` bounds each page request.
Expected<LinearValidateKeyOutcome, std::string> validate_key_with(
    std::string_view url, std::string_view key,
    const std::function<std::chrono::steady_clock::time_point()>& steady_now,
    std::chrono::milliseconds limit = kPageLimit);

}  // namespace linear_source

Async<Expected<LinearValidateKeyOutcome, IpcError>> linear_source_validate_key(std::string api_key);
Async<Expected<LinearSourceStatus, IpcError>> linear_source_status(std::string tenant_id, State<auth::ActiveTenant>);
Async<Expected<std::monostate, IpcError>> linear_source_config_set(std::string tenant_id, LinearSourceConfig config,
                                                                  State<auth::ActiveTenant>);
Async<Expected<std::monostate, IpcError>> linear_source_credential_set(std::string tenant_id, std::string api_key,
                                                                      State<auth::ActiveTenant>);
Async<Expected<LinearRefreshResult, IpcError>> linear_source_refresh(std::string tenant_id, State<auth::ActiveTenant>);
Async<Expected<std::monostate, IpcError>> linear_source_disconnect(std::string tenant_id, State<auth::ActiveTenant>);

void declare_linear_source_commands(CommandTable& table);

}  // namespace velmoria::commands
