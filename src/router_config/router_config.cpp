#include "router_config/router_config.h"

#include <mutex>
#include <system_error>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/text/time_text.h"

namespace velmoria::router_config {

namespace {

// One writer at a time in this process; the atomic write keeps other processes' readers whole.
std::mutex& write_mutex() {
  static std::mutex* mutex = new std::mutex();  // lives until exit
  return *mutex;
}

}  // namespace

Expected<std::filesystem::path, IpcError> config_path(const Context& context) {
  auto folder = resolve_product_folder(context);
  if (!folder) return std::unexpected(IpcError::io(IoError{"no app data dir", 0}));
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return std::unexpected(IpcError::io(IoError::from_errno("create " + folder->string(), ec.value())));
  return *folder / "router-config.json";
}

std::string encode_config(const RouterConfig& config) { return write_json(config).dump(2); }

Expected<RouterConfig, std::string> parse_config(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  auto config = read_json<RouterConfig>(*parsed);
  if (!config) return std::unexpected(config.error().message);
  return std::move(*config);
}

Expected<std::optional<RouterConfig>, IpcError> load_router_config(const Context& context) {
  const auto path = TRY(config_path(context));
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) return std::optional<RouterConfig>{};
  auto text = read_file(path);
  if (!text) return std::unexpected(IpcError::io(std::move(text).error()));
  auto config = parse_config(*text);
  if (!config) return std::unexpected(IpcError::tenant("router-config parse: " + config.error()));
  return std::optional<RouterConfig>(std::move(*config));
}

Expected<void, IpcError> save_router_config(const Context& context, RouterConfig config,
                                            std::chrono::system_clock::time_point now) {
  config.updated_utc = text::rfc3339_utc(now);
  const auto path = TRY(config_path(context));
  const std::string bytes = encode_config(config);
  std::lock_guard lock(write_mutex());
  auto written = write_file_atomic(path, bytes, 0644);
  if (!written) return std::unexpected(IpcError::io(std::move(written).error()));
  return {};
}

}  // namespace velmoria::router_config
