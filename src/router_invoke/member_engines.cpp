/*
 * Keeps the order of the two engines in a small JSON file next to the account registry. Reading is
 * lenient and falls back to the default order, while writing is strict and reports its errors. A
 * caller finds the registry path, derives the order file from it, then reads or writes that file.
 */
#include "router_invoke/member_engines.h"

#include <fmt/format.h>

#include <system_error>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/text/utf8.h"
#include "runtime/wire_json.h"

namespace velmoria::router_invoke::member_engines {

namespace {

constexpr std::string_view kClaude = "claude-max";
constexpr std::string_view kCodex = "openai-codex";

struct OrderFile {
  std::vector<std::string> engines;
};

runtime::WireResult<OrderFile> read_order_file(std::string_view text) {
  using F = runtime::WireField<OrderFile>;
  static const std::vector<F> fields{
      {"engines", F::Presence::Required, runtime::wire_member(&OrderFile::engines, runtime::read_wire_strings)},
  };
  return runtime::read_wire_record(TRY(runtime::parse_wire_json(text)), "OrderFile", fields);
}

}  // namespace

EngineOrder default_order() { return {std::string(kClaude), std::string(kCodex)}; }

Expected<std::filesystem::path, IoError> claude_registry_path(const Context& context) {
  // A value that is not valid UTF-8 is treated like an unset one, and the configuration folder is
  // used.
  if (auto set = context.var("VELMORIA_CLAUDE_ACCOUNTS_PATH"); set && !set->empty() && text::is_valid_utf8(*set))
    return std::filesystem::path(*set);
  return TRY(resolve_member_config_folder(context)) / "claude_max_accounts.json";
}

std::filesystem::path path(const std::filesystem::path& registry_path) {
  return registry_path.parent_path() / kFileName;
}

EngineOrder read(const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) return default_order();
  auto order = read_order_file(*text);
  // Only the exact reversed pair changes the result; a single engine, a repeated one or an unknown
  // name gives the default.
  if (!order || order->engines != std::vector<std::string>{std::string(kCodex), std::string(kClaude)})
    return default_order();
  return {std::string(kCodex), std::string(kClaude)};
}

Expected<EngineOrder, IpcError> write(const std::filesystem::path& file, const std::vector<std::string>& engines) {
  // The size is tested first, which keeps the indexing in range. Two "claude-max" entries fail the
  // inequality, and an unknown name fails the last two tests.
  const bool two_each_once = engines.size() == 2 && engines[0] != engines[1] &&
                             (engines[0] == kClaude || engines[0] == kCodex) &&
                             (engines[1] == kClaude || engines[1] == kCodex);
  if (!two_each_once)
    return std::unexpected(IpcError::shell(fmt::format("An engine order lists {} and {}, each once.", kClaude, kCodex)));
  const std::string bytes = Json{{"engines", engines}}.dump(2);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(IpcError::shell(ec.message()));
  if (auto written = write_file_atomic(file, bytes, 0600); !written)
    return std::unexpected(IpcError::shell(written.error().os_text()));
  // Answers what a later read will see, not the argument.
  return read(file);
}

}  // namespace velmoria::router_invoke::member_engines
