#include "router_config/router_config.h"

#include <mutex>
#include <system_error>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/state_file.h"
#include "core/text/time_text.h"

namespace velmoria::router_config {
namespace {

std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Expected<std::filesystem::path, IpcError> config_path(const Context& context) {
  auto folder = resolve_product_folder(context);
  if (!folder) return std::unexpected(IpcError::io(IoError{"no app data dir", 0}));
  std::error_code ec;
  create_private_folders(*folder, ec);
  if (ec) return std::unexpected(IpcError::io(IoError{"create " + folder->string(), ec.value()}));
  return *folder / kFileName;
}

Expected<std::string, IpcError> encode(const RouterConfig& config) {
  try {
    return write_json(config).dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected(IpcError::tenant(std::string("router-config encode: ") + e.what()));
  }
}

Expected<RouterConfig, IpcError> decode(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(IpcError::tenant("router-config parse: " + parsed.error().message));
  auto config = read_json<RouterConfig>(*parsed);
  if (!config) return std::unexpected(IpcError::tenant("router-config parse: " + config.error().message));
  return std::move(*config);
}

Expected<std::optional<RouterConfig>, IpcError> load(const Context& context) {
  auto path = TRY(config_path(context));
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return std::optional<RouterConfig>{};  // no file yet: first launch
  auto text = read_state_bytes(path);
  if (!text) return std::unexpected(IpcError::io(std::move(text).error()));
  return std::optional<RouterConfig>(TRY(decode(*text)));
}

Expected<void, IpcError> save(const Context& context, RouterConfig config) {
  config.updated_utc = text::rfc3339_utc(context.now());
  auto path = TRY(config_path(context));
  auto bytes = TRY(encode(config));
  std::lock_guard lock(write_mutex());
  // What stands refused at the path is the member's: kept aside, never written over.
  if (auto aside = set_aside_refused(path, context.now()); !aside) return std::unexpected(IpcError::io(std::move(aside).error()));
  auto written = write_file_atomic(path, bytes);
  if (!written) return std::unexpected(IpcError::io(std::move(written).error()));
  return {};
}

}  // namespace velmoria::router_config
