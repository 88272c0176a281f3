/*
 * Resolves an absolute path through its links and returns the result only when this process can
 * read what it finds there.
 */
#include "shell/sandbox/bind_source.h"

#include <unistd.h>

#include <system_error>

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> readable_real(const fs::path& entry, bool file_too) {
  if (!entry.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(entry, ec);
  if (ec) return std::nullopt;
  const fs::file_status status = fs::status(real, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(status)) {
    // Listing a folder needs read permission and reaching its entries needs search permission, so
    // both are asked for.
    if (::access(real.c_str(), R_OK | X_OK) != 0) return std::nullopt;
  } else if (!file_too || !fs::is_regular_file(status) || ::access(real.c_str(), R_OK) != 0) {
    return std::nullopt;
  }
  return real;
}

}  // namespace

std::optional<fs::path> readable_real_folder(const fs::path& entry) { return readable_real(entry, false); }

std::optional<fs::path> readable_real_entry(const fs::path& entry) { return readable_real(entry, true); }

}  // namespace velmoria::shell
