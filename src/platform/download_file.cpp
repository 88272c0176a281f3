/*
 * Reduces a suggested name to a bare file name, then claims a free name in the target folder.
 * Candidates come from take_numbered_name, and the callback given to it creates the file, so
 * testing a name and taking it are one step.
 */
#include "platform/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/downloads/numbered_name.h"

namespace velmoria {

std::string download_name(std::string_view suggested) {
  std::string kept;
  // Unsigned, so the bytes of UTF-8 letters (0x80 and up) are kept; as signed chars they would
  // compare below 0x20.
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7F) kept.push_back(static_cast<char>(c));
  // "a/b.txt" becomes "b.txt", while "docs/" has an empty last component and becomes "download".
  std::string name = std::filesystem::path(kept).filename().string();
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

Expected<std::filesystem::path, std::string> create_download_file(const std::filesystem::path& folder,
                                                                  std::string_view name) {
  if (folder.empty()) return std::unexpected(std::string("this computer names no Downloads folder"));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(fmt::format("the folder {} could not be made: {}", folder.string(), error.message()));
  auto taken = take_numbered_name(name, [&](const std::string& candidate) {
    const int fd = ::open((folder / candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  });
  if (taken) return folder / *taken;
  if (taken.error().code == 0)
    return std::unexpected(fmt::format("{} already holds a thousand files named like {}", folder.string(), std::string(name)));
  return std::unexpected(IoError::from_errno("create " + (folder / taken.error().name).string(), taken.error().code).display());
}

}  // namespace velmoria
