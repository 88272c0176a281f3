#include "platform/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace velmoria {

std::string download_name(std::string_view suggested) {
  std::string kept;
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7F) kept.push_back(static_cast<char>(c));
  std::string name = std::filesystem::path(kept).filename().string();
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

Expected<std::filesystem::path, std::string> create_download_file(const std::filesystem::path& folder,
                                                                  std::string_view name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(fmt::format("the folder {} could not be made: {}", folder.string(), error.message()));
  const std::filesystem::path given(name);
  const std::string stem = given.stem().string();
  const std::string extension = given.extension().string();
  // Enough tries for a folder full of copies of one name; past that the member has to tidy up.
  for (int copy = 1; copy <= 1000; ++copy) {
    std::filesystem::path candidate = folder / (copy == 1 ? std::string(name) : fmt::format("{} ({}){}", stem, copy, extension));
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST)
      return std::unexpected(IoError::from_errno("create " + candidate.string()).display());
  }
  return std::unexpected(fmt::format("{} already holds a thousand files named like {}", folder.string(), std::string(name)));
}

}  // namespace velmoria
