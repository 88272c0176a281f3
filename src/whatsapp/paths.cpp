/*
 * Builds the folder layout from the application data folder and turns paths into valid UTF-8 text.
 */
#include "whatsapp/paths.h"

#include "core/text/utf8.h"

namespace velmoria::whatsapp {

Paths Paths::under(const std::filesystem::path& app_data) {
  Paths paths;
  paths.root = app_data / "whatsapp";
  // Named by version, so another release gets a folder of its own.
  paths.bin = paths.root / "bin" / std::string(kReleaseVersion);
  paths.store = paths.root / "store";
  paths.media = paths.root / "media";
  return paths;
}

std::string path_text(const std::filesystem::path& path) { return text::repair_utf8(path.native()); }

}  // namespace velmoria::whatsapp
