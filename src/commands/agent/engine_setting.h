// Whether agent runs may use the member's own command-line programs (Claude Code and Codex) as
// their engine: one switch in "claude-code-engine.json" of the product folder, off until the member
// turns it on. Nothing is cached: every read looks at the file afresh.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::engine_setting {

inline constexpr std::string_view kFileName = "claude-code-engine.json";
inline constexpr std::string_view kTurnedOff =
    "Running your own Claude Code and Codex is turned off in Settings, so this session did not start.";

// The file's path in the product folder, which is created (with its parents) on every call; the
// file itself is not. No data folder: the I/O error "no app data dir".
Expected<std::filesystem::path, IoError> config_path(const Context& context);

// True only for a whole, well-formed record {"enabled": true}; a missing file or any other text (not
// JSON, `enabled` missing, not a boolean or repeated, text after the object) reads as off. What
// read_state_bytes refuses in its place, or fails to read, is the error: never the member's "off".
Expected<bool, IoError> read_enabled(const std::filesystem::path& path);

// read_enabled() with an unreadable setting as off, for callers that only ask whether to go on.
bool engine_enabled(const std::filesystem::path& path);

// The bytes a set writes: three lines, no trailing newline.
std::string serialise(bool enabled);

// Success when the setting is on; else the shell-kind refusal naming Settings, or the sentence of
// the setting that could not be read.
Expected<void, IpcError> ensure_enabled(const std::filesystem::path& path);

// Writes the record through a fresh temporary, flushed and renamed into place, so two sets at once
// or a crash never leave a torn file. What stood refused at the path is set aside first.
Expected<void, IoError> set_enabled(const std::filesystem::path& path, bool enabled);

Async<Expected<bool, IpcError>> claude_code_engine_get();
Async<Expected<std::monostate, IpcError>> claude_code_engine_set(bool enabled);

}  // namespace velmoria::commands::engine_setting

namespace velmoria::commands {
void declare_engine_setting_commands(CommandTable& table);
}
