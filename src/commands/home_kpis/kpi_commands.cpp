/*
 * Fetches and replaces a workspace's Home KPI configuration over HTTP, behind two commands entered
 * in the command table. Both commands check their arguments at once, answer a bad one with a ready
 * error, and otherwise hand the work to run_blocking. There config_call obtains the bearer and the
 * base address, sends a GET or a PUT, and passes the reply to parse_config_response. A write's
 * reply goes through the same parsing and validation as a read's, so the caller gets the
 * configuration the runtime returned, not the one it sent.
 */
#include "commands/home_kpis/kpi_commands.h"

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/home/home_call.h"
#include "runtime/refusals.h"

namespace velmoria::commands::home {

namespace {

IpcError unavailable(std::string_view sentence) {
  return IpcError::runtime(fmt::format("home_kpi_settings_unavailable: {}", sentence));
}

Expected<void, IpcError> same_workspace(const HomeKpiConfig& config, std::string_view tenant_id) {
  if (config.tenant_id != tenant_id)
    return std::unexpected(kpi_settings_invalid("KPI configuration workspace does not match the requested workspace"));
  return {};
}

// `write` picks the method: null means GET, anything else PUT with that configuration as the body.
// The id goes into the path as it is, so callers must have passed it through valid_scope_id first.
Expected<HomeKpiConfig, IpcError> config_call(const std::string& tenant_id, const HomeKpiConfig* write) {
  auto bearer = TRY(home_bearer(tenant_id));
  auto base = base_url();
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(base).error());
  }
  if (write) {
    // Checked again on the worker: the argument crossed a thread since the first check.
    if (auto same = same_workspace(*write, tenant_id); !same) return std::unexpected(std::move(same).error());
    if (auto valid = validate_config(*write); !valid) return std::unexpected(std::move(valid).error());
  }
  auto request = home_request(write ? "PUT" : "GET", *base + "/admin/home/kpis/" + tenant_id, bearer);
  // Wiped only now because home_request needs it; nothing after this line may read `bearer`.
  runtime::wipe(bearer);
  if (write) request.json_body(runtime_kpi_config_body(*write));
  auto reply = exchange(request);
  // Here no reply came at all; a reply with an error status goes on to parse_config_response
  // instead.
  if (!reply) return std::unexpected(unavailable("Home KPI settings are unreachable"));
  return parse_config_response(reply->status, reply->text(), tenant_id);
}

}  // namespace

Expected<HomeKpiConfig, IpcError> parse_config_response(std::uint16_t status, std::string_view text,
                                                        std::string_view tenant_id) {
  // Only 200 leaves the switch. Other success codes count as errors too: a 204 ends in `default`
  // as "runtime returned status 204".
  switch (status) {
    case 200: break;
    case 401:
      if (runtime::scope_bearer_reconnect(401, text, runtime::RefusalRoute::General))
        return std::unexpected(IpcError::scope_access());
      // Kept as the settings page expects it: an ended membership reads as ended personal access.
      if (runtime::scope_bearer_access_ended(401, text))
        return std::unexpected(IpcError::personal_access(PersonalAccessFailure::AccessEnded));
      return std::unexpected(unavailable("runtime denied Home KPI access"));
    case 403:
      return std::unexpected(
          IpcError::runtime("home_kpi_settings_forbidden: only a workspace owner can change Home metrics"));
    case 404: return std::unexpected(unavailable("workspace not found"));
    case 409: return std::unexpected(IpcError::runtime("home_kpi_revision_conflict: Home KPI settings changed elsewhere"));
    case 422: return std::unexpected(kpi_settings_invalid("runtime rejected this KPI configuration"));
    default: return std::unexpected(unavailable(fmt::format("runtime returned status {} for Home KPI settings", status)));
  }
  auto config = read_runtime_kpi_config(text);
  if (!config) return std::unexpected(unavailable("runtime returned a malformed KPI configuration"));
  // A reply that parses but breaks a rule keeps validate_config's home_kpi_settings_invalid error,
  // unlike malformed text, which is reported as unavailable.
  if (auto valid = validate_config(*config); !valid) return std::unexpected(std::move(valid).error());
  if (config->tenant_id != tenant_id)
    return std::unexpected(unavailable("runtime returned a KPI configuration for a different workspace"));
  return std::move(*config);
}

Async<Expected<HomeKpiConfig, IpcError>> home_kpi_config_get(std::string tenant_id) {
  using R = Expected<HomeKpiConfig, IpcError>;
  if (!auth::valid_scope_id(tenant_id)) return Async<R>::ready(std::unexpected(kpi_settings_invalid("invalid workspace id")));
  return run_blocking("home kpi config get",
                      [tenant_id = std::move(tenant_id)] { return config_call(tenant_id, nullptr); });
}

Async<Expected<HomeKpiConfig, IpcError>> home_kpi_config_put(std::string tenant_id, HomeKpiConfig config) {
  using R = Expected<HomeKpiConfig, IpcError>;
  if (!auth::valid_scope_id(tenant_id)) return Async<R>::ready(std::unexpected(kpi_settings_invalid("invalid workspace id")));
  if (auto same = same_workspace(config, tenant_id); !same) return Async<R>::ready(std::unexpected(std::move(same).error()));
  if (auto valid = validate_config(config); !valid) return Async<R>::ready(std::unexpected(std::move(valid).error()));
  // The closure owns the configuration, so the pointer given to config_call stays valid for the
  // whole call.
  return run_blocking("home kpi config put", [tenant_id = std::move(tenant_id), config = std::move(config)] {
    return config_call(tenant_id, &config);
  });
}

void declare_kpi_commands(CommandTable& table) {
  // Argument names are listed in the order of the handler's parameters.
  table.add("home_kpi_config_get", &home_kpi_config_get, {"tenant_id"}).owner(17);
  table.add("home_kpi_config_put", &home_kpi_config_put, {"tenant_id", "config"}).owner(17);
}

}  // namespace velmoria::commands::home
