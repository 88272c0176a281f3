/*
 * Reads a settings file, filters it and keeps the result in the store under a name derived from
 * the filtered text, so equal settings share one copy.
 */
#include "shell/sandbox/git_repository_config.h"

#include <sys/stat.h>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/safe_open.h"
#include "core/text/sha256.h"
#include "shell/sandbox/git_config_filter.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestConfig = 1 << 20;

}  // namespace

std::optional<fs::path> shown_repository_config(const fs::path& config, const fs::path& store) {
  auto text = read_regular_file(config, kLargestConfig);
  if (!text) return std::nullopt;
  const std::string kept = filtered_repository_config(*text);
  const fs::path copy = store / (text::sha256_hex(kept).substr(0, 32) + ".config");
  struct stat st {};
  // lstat follows no link, so a symlink at that name is not returned as the copy.
  if (::lstat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return copy;
  std::error_code ec;
  create_private_folders(store, ec);
  if (ec || !write_file_atomic(copy, kept, 0644)) return std::nullopt;
  return copy;
}

}  // namespace velmoria::shell
