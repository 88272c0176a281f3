/*
 * Keeps one on/off switch in a small JSON file and offers it to the command table as a get and a
 * set. Each command finds the path through config_path, then reads or writes the file, all inside
 * run_blocking. Reading keeps two outcomes apart: a plain "off", and a file that could not be
 * read, which travels as an IoError until it is turned into an IpcError for the caller. The file
 * is the only state, so a set is seen by the next read.
 */
#include "commands/agent/engine_setting.h"

#include <system_error>

#include "auth/services.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/io_sentence.h"
#include "core/json.h"
#include "core/state_file.h"

namespace velmoria::commands::engine_setting {
namespace fs = std::filesystem;

namespace {

// The whole file is a handful of bytes; a larger one is not ours.
constexpr std::uintmax_t kLargestFile = 4096;

}  // namespace

Expected<fs::path, IoError> config_path(const Context& context) {
  auto product = resolve_product_folder(context);
  if (!product) return std::unexpected(IoError{"no app data dir", 0});
  std::error_code ec;
  create_private_folders(*product, ec);
  if (ec) return std::unexpected(IoError{"create " + product->string(), ec.value()});
  return *product / std::string(kFileName);
}

Expected<bool, IoError> read_enabled(const fs::path& path) {
  auto text = read_state_bytes(path);
  if (!text) {
    // ENOENT alone counts as off here; any other read error goes to the caller.
    if (text.error().code == ENOENT) return false;
    return std::unexpected(std::move(text).error());
  }
  // The limit is inclusive: 4096 bytes are still parsed, 4097 read as off without being parsed.
  if (text->size() > kLargestFile || !check_json_text(*text)) return false;
  // A repeated `enabled` would let two readers disagree about which one counts.
  int enabled_keys = 0;
  // Depth 1 is the outermost object, so {"a": {"enabled": true}, "enabled": true} counts one key,
  // while {"enabled": true, "enabled": false} counts two and reads as off. The parsed object alone
  // could not show this, as it keeps a single value per key. Returning true keeps every element in
  // the result.
  auto count_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed == "enabled") ++enabled_keys;
    return true;
  };
  // With exceptions off, malformed text yields a discarded value, which the next line turns into
  // off.
  Json value = Json::parse(*text, count_keys, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object() || enabled_keys != 1) return false;
  auto found = value.find("enabled");
  return found != value.end() && found->is_boolean() && found->get<bool>();
}

bool engine_enabled(const fs::path& path) { return read_enabled(path).value_or(false); }

std::string serialise(bool enabled) { return std::string("{\n  \"enabled\": ") + (enabled ? "true" : "false") + "\n}"; }

Expected<void, IpcError> ensure_enabled(const fs::path& path) {
  auto enabled = read_enabled(path);
  if (!enabled) return std::unexpected(IpcError::shell(logged_io_sentence(enabled.error())));
  if (*enabled) return {};
  return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kTurnedOff)));
}

Expected<void, IoError> set_enabled(const fs::path& path, bool enabled) {
  // TRY returns when the move fails, so nothing is written over what stands at the path.
  TRY(set_aside_refused(path, std::chrono::system_clock::now()));
  return write_file_atomic(path, serialise(enabled), 0644);
}

Async<Expected<bool, IpcError>> claude_code_engine_get() {
  return run_blocking("claude code engine get", []() -> Expected<bool, IpcError> {
    auto path = config_path(auth::sign_in_context());
    // Even a get can fail here, because config_path creates the product folder before anything is
    // read.
    if (!path) return std::unexpected(IpcError::io(path.error()));
    auto enabled = read_enabled(*path);
    if (!enabled) return std::unexpected(IpcError::shell(logged_io_sentence(enabled.error())));
    return *enabled;
  });
}

Async<Expected<std::monostate, IpcError>> claude_code_engine_set(bool enabled) {
  // The flag is captured by value because the work may run after this function has returned.
  return run_blocking("claude code engine set", [enabled]() -> Expected<std::monostate, IpcError> {
    auto path = config_path(auth::sign_in_context());
    if (!path) return std::unexpected(IpcError::io(path.error()));
    if (auto written = set_enabled(*path, enabled); !written)
      return std::unexpected(IpcError::shell(logged_io_sentence(written.error())));
    return std::monostate{};
  });
}

}  // namespace velmoria::commands::engine_setting

namespace velmoria::commands {

void declare_engine_setting_commands(CommandTable& table) {
  using namespace engine_setting;
  table.add("claude_code_engine_set", &claude_code_engine_set, {"enabled"})
      .owner(10)
      .doc(" Turns the member's own Claude Code and Codex on or off as agent-run engines. The setting is\n"
           " replaced whole (never torn) and takes effect for the next run.");
  table.add("claude_code_engine_get", &claude_code_engine_get)
      .owner(10)
      .doc(" Whether agent runs may use the member's own Claude Code and Codex; false until the member turns\n"
           " it on, and for a missing or malformed setting. A setting that could not be read (a FIFO, a folder,\n"
           " a device or a link to what is not the member's in its place) is said, not answered as off; the next\n"
           " set moves it aside first.");
}

}  // namespace velmoria::commands
