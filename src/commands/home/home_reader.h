// The sealed reader of the command-centre reply: strict on the wire (a repeated key, a missing
// required field, a wrong type or an unlisted value fails the whole reply; only AttentionKind and
// HomeDestination read a newer value as `unknown`), then sealed to the workspace asked for and to
// the contract version this client reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/home/home_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::home {

inline constexpr std::string_view kContractVersion = "home.command-center.v1";

// A closed vocabulary read from the wire; an unlisted value is `fallback` when one is given.
template <WireEnum E>
auto wire_enum(std::optional<E> fallback = std::nullopt) {
  return [fallback](const runtime::WireValue& v) -> runtime::WireResult<E> {
    if (!v.is_string()) return std::unexpected(runtime::WireReadError{"invalid type: expected a string"});
    for (const auto& variant : EnumTraits<E>::variants)
      if (variant.name == v.text) return variant.value;
    if (fallback) return *fallback;
    return std::unexpected(runtime::WireReadError{"unknown variant"});
  };
}

// Numbers of the Home and priority replies: an i32 that fits, and any JSON number as a double.
using runtime::read_wire_f64;
using runtime::read_wire_i32;

// The reply text read into the record by the rules above, without the seal.
runtime::WireResult<HomeCommandCenter> read_home_command_center(std::string_view text);

// One command-centre reply (status and text) as the record or the mapped error.
Expected<HomeCommandCenter, IpcError> parse_home_command_center(std::uint16_t status, std::string_view text,
                                                                std::string_view tenant_id);

}  // namespace velmoria::commands::home
