// Whether this build is still new enough for the hosted runtime: asked once at start, before the
// interface routes anywhere. It fails open: whatever goes wrong, no update is required.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

struct ClientUpdateStatus {
  bool update_required = false;
  std::string current_version;
  std::optional<std::string> min_version;
  VELMORIA_RECORD(ClientUpdateStatus, " Whether this build must be updated before it may use the runtime.")
  static constexpr auto fields() {
    return std::tuple{
        field("update_required", &ClientUpdateStatus::update_required,
              " True only when both versions parse and this build is strictly below the minimum."),
        field("current_version", &ClientUpdateStatus::current_version, " This build's application version, as set in the application's configuration."),
        field("min_version", &ClientUpdateStatus::min_version,
              " The runtime's minimum as received; null when it could not be determined.")};
  }
  bool operator==(const ClientUpdateStatus&) const = default;
};

std::optional<std::array<std::uint64_t, 3>> parse_client_version(std::string_view text);
ClientUpdateStatus evaluate_requirements(std::uint16_t status, std::string_view body, std::string_view running);
// The blocking body: the request to the runtime and its evaluation; the base URL's refusal as error.
Expected<ClientUpdateStatus, std::string> fetch_requirements(const Context& context, std::string_view running);

Async<Expected<ClientUpdateStatus, std::string>> client_update_status(AppHandle& app);

void declare_client_update_commands(CommandTable& table);

}  // namespace velmoria::commands
