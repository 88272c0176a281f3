/*
 * Keeps a two-entry engine order in a small JSON file. Reading is lenient about content and strict
 * about access: text that is not the one recognised swap gives the default, while a read failure
 * other than a missing file is passed up. Writing is strict: the list is checked before the disk
 * is touched, then encoded, stored and read again through the same reader, so the caller gets what
 * a later read of that file would give.
 */
#include "router_config/member_engines.h"

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <system_error>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/io_sentence.h"
#include "core/state_file.h"
#include "router/presets.h"
#include "router_config/account_paths.h"

namespace velmoria::router_config::member_engines {
namespace {

// Parses `text`, refusing an object that names a key twice (the plain reader keeps the last one).
std::optional<Json> parse_without_repeats(std::string_view text) {
  if (!check_json_text(text)) return std::nullopt;
  // One key set per open object, innermost last, so only repeats within the same object count:
  // {"a":{"x":1},"x":2} passes, {"x":1,"x":2} does not.
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  auto watch = [&](int, Json::parse_event_t event, Json& value) {
    switch (event) {
      case Json::parse_event_t::object_start: keys.emplace_back(); break;
      case Json::parse_event_t::object_end: if (!keys.empty()) keys.pop_back(); break;
      case Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(value.get<std::string>()).second) repeated = true;
        break;
      default: break;
    }
    // Returning true keeps the value; the callback only observes, and the repeat is judged after
    // the parse.
    return true;
  };
  // The final false turns parse exceptions off, so malformed text comes back as a discarded value,
  // tested on the next line.
  Json parsed = Json::parse(text.begin(), text.end(), watch, false);
  if (parsed.is_discarded() || repeated) return std::nullopt;
  return parsed;
}

}  // namespace

EngineOrder default_order() { return {std::string(router::kClaudeMax), std::string(router::kOpenAiCodex)}; }

Expected<std::filesystem::path, IoError> path(const Context& context) {
  auto registry = TRY(claude_registry_path(context));
  return registry.replace_filename(kFileName);
}

Expected<EngineOrder, IpcError> member_order(const Context& context) {
  auto file = path(context);
  if (!file) return default_order();
  auto order = read_stored(*file);
  if (!order) return std::unexpected(IpcError::shell(logged_io_sentence(order.error())));
  return std::move(*order);
}

Expected<EngineOrder, IoError> read_stored(const std::filesystem::path& file) {
  auto text = read_state_bytes(file);
  if (!text) {
    if (text.error().code == ENOENT) return default_order();
    return std::unexpected(std::move(text).error());
  }
  auto parsed = parse_without_repeats(*text);
  if (!parsed || !parsed->is_object()) return default_order();
  auto engines = parsed->find("engines");
  if (engines == parsed->end() || !engines->is_array()) return default_order();
  for (const auto& entry : *engines)
    if (!entry.is_string()) return default_order();
  // Only the swapped pair needs recognising. The default pair, a doubled name such as Codex twice,
  // or a list of three all fall through to the default below.
  if (engines->size() == 2 && (*engines)[0] == router::kOpenAiCodex && (*engines)[1] == router::kClaudeMax)
    return EngineOrder{std::string(router::kOpenAiCodex), std::string(router::kClaudeMax)};
  return default_order();
}

std::string encode(const std::vector<std::string>& engines) {
  Json file = Json::object();
  file["engines"] = engines;
  return file.dump(2);
}

Expected<EngineOrder, IpcError> write(const std::filesystem::path& file, const std::vector<std::string>& engines) {
  const bool valid = engines.size() == 2 && engines[0] != engines[1] &&
                     std::ranges::all_of(engines, [](const std::string& e) {
                       return e == router::kClaudeMax || e == router::kOpenAiCodex;
                     });
  if (!valid)
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell,
        fmt::format("An engine order lists {} and {}, each once.", router::kClaudeMax, router::kOpenAiCodex)));
  std::string bytes;
  try {
    // The JSON library's dump throws on text that is not valid UTF-8; the catch turns that into an
    // ordinary refusal.
    bytes = encode(engines);
  } catch (const Json::exception& e) {
    return std::unexpected(IpcError::shell(e.what()));
  }
  std::error_code ec;
  // A bare file name has no parent, so ec stays clear and the write goes on.
  if (file.has_parent_path()) create_private_folders(file.parent_path(), ec);
  if (ec) return std::unexpected(IpcError::shell(ec.message()));
  // Must come before the write; if setting aside fails, the new bytes are never written.
  if (auto aside = set_aside_refused(file, std::chrono::system_clock::now()); !aside)
    return std::unexpected(IpcError::shell(logged_io_sentence(aside.error())));
  auto written = write_file_atomic(file, bytes);
  if (!written) return std::unexpected(IpcError::shell(logged_io_sentence(written.error())));
  auto order = read_stored(file);
  if (!order) return std::unexpected(IpcError::shell(logged_io_sentence(order.error())));
  return std::move(*order);
}

}  // namespace velmoria::router_config::member_engines
