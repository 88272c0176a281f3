#include "shell/sandbox/bind_source.h"

#include <unistd.h>

#include <system_error>

namespace velmoria::shell {
namespace fs = std::filesystem;

std::optional<fs::path> readable_real_folder(const fs::path& entry) {
  if (!entry.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(entry, ec);
  if (ec || !fs::is_directory(real, ec) || ec) return std::nullopt;
  if (::access(real.c_str(), R_OK | X_OK) != 0) return std::nullopt;
  return real;
}

}  // namespace velmoria::shell
