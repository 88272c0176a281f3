// Which of the member's own subscriptions a text call on them tries first: Claude then Codex (the
// default) or Codex then Claude. One order serves every workspace on the machine; it is kept in
// member_engine_order.json beside the Claude account registry.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "ipc/ipc_error.h"

namespace velmoria::router_config::member_engines {

using EngineOrder = std::array<std::string, 2>;

inline constexpr std::string_view kFileName = "member_engine_order.json";
EngineOrder default_order();

// Beside the Claude registry (claude_registry_path); creates nothing.
Expected<std::filesystem::path, IoError> path(const Context& context);

// The stored order when the file holds exactly ["openai-codex", "claude-max"]; the default for no
// file and for any other text (malformed, a repeated key, any other list). A file that could not be
// read (refused in its place, read_state_bytes, or failing) is the reason, never the default: the
// member is told, not answered their choice.
Expected<EngineOrder, IoError> read_stored(const std::filesystem::path& file);

// The order the member's own work follows, as the get command answers it and routing uses it: no
// registry location (no home) reads like no file; a file that could not be read is its logged
// sentence (the shell kind).
Expected<EngineOrder, IpcError> member_order(const Context& context);

// The order the file form holds: {"engines": [...]}, two-space indentation, no final newline.
std::string encode(const std::vector<std::string>& engines);

// Checks that `engines` is the two providers, each once, writes it atomically and answers the
// order read back. What stood refused at the path is set aside first (set_aside_refused). Refusals
// are the shell kind.
Expected<EngineOrder, IpcError> write(const std::filesystem::path& file, const std::vector<std::string>& engines);

}  // namespace velmoria::router_config::member_engines
