#include "core/app_paths.h"

#include "core/channel.h"

#ifndef VELMORIA_BUNDLE_ID
#define VELMORIA_BUNDLE_ID "com.velmoria.studio.dev"
#endif

namespace velmoria {
namespace {

Expected<std::filesystem::path, IoError> base(const std::filesystem::path& folder, const char* what) {
  if (folder.empty() || !folder.is_absolute())
    return std::unexpected(IoError{std::string(what) + ": no home folder ($HOME is not set)", ENOENT});
  return folder;
}

}  // namespace

std::string_view configured_bundle_identifier() { return VELMORIA_BUNDLE_ID; }

Expected<std::filesystem::path, IoError> resolve_app_data(const Context& context) {
  auto data = TRY(base(context.data_home(), "app_data_dir"));
  // The recorded identity when the setup hook has run; the configured one before (tools, tests).
  auto identity = channel::bundle_identity().value_or(configured_bundle_identifier());
  return data / std::string(identity);
}

Expected<std::filesystem::path, IoError> resolve_product_folder(const Context& context) {
  auto data = TRY(base(context.data_home(), "product_dir"));
  return data / channel::tagged("Velmoria Studio", channel::suffix());
}

Expected<std::filesystem::path, IoError> resolve_member_config_folder(const Context& context) {
  auto config = TRY(base(context.config_home(), "config_dir"));
  return config / channel::tagged("velmoria", channel::suffix());
}

}  // namespace velmoria
