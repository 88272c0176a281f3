// Reading and replacing the workspace's Home KPI configuration. A write carries the revision it was
// based on; the runtime refuses a stale one (home_kpi_revision_conflict). Every configuration is
// validated before it is written and after it is read, so the interface never receives one that
// breaks the rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/home_kpis/kpi_config.h"
#include "ipc/command_table.h"

namespace velmoria::commands::home {

// One reply of either command (status and text) as the configuration or the mapped error.
Expected<HomeKpiConfig, IpcError> parse_config_response(std::uint16_t status, std::string_view text,
                                                        std::string_view tenant_id);

Async<Expected<HomeKpiConfig, IpcError>> home_kpi_config_get(std::string tenant_id);
Async<Expected<HomeKpiConfig, IpcError>> home_kpi_config_put(std::string tenant_id, HomeKpiConfig config);

void declare_kpi_commands(CommandTable& table);

}  // namespace velmoria::commands::home
