#include "core/state_file.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/log.h"
#include "core/safe_open.h"
#include "core/text/utf8.h"

namespace velmoria {

std::string StateFileError::display() const {
  if (set_aside) return fmt::format("{}: {} (kept as {})", path.string(), message, set_aside->string());
  return fmt::format("{}: {}", path.string(), message);
}

namespace {

Expected<std::string, IoError> refused(std::string sentence) {
  // Said where every reader's refusal is seen; what stands there is left as it is.
  log_line("[state] {}", sentence);
  return std::unexpected(IoError{std::move(sentence), 0});
}

}  // namespace

Expected<std::string, IoError> read_state_bytes(const std::filesystem::path& path, std::size_t most) {
  auto text = read_own_file(path, most);
  if (text) return text;
  switch (text.error().code) {
    case ELOOP:   // a link in its place that is not the member's to a file of their own
    case EINVAL:  // a FIFO, a folder, a device
    case ENXIO:   // a socket
      return refused(fmt::format(
          "{} is not a regular file (a link, a FIFO, a folder or a device stands in its place), so it was not read. "
          "Move it out of the way, then try again.",
          path.string()));
    case EMEDIUMTYPE:  // the kernel's own files (/proc, /sys and the like), through a link
      return refused(fmt::format(
          "{} leads to one of the system's own files (such as those in /proc), so it was not read. Move it out of "
          "the way, then try again.",
          path.string()));
    case ETIMEDOUT:  // a file system that does not answer
      return refused(fmt::format(
          "{} could not be read within {} seconds, so it was not read. Move it out of the way, then try again.",
          path.string(), kStateReadMostSeconds));
    case EFBIG:
      return refused(
          fmt::format("{} is larger than the {} MB a state file may hold, so it was not read. Move it out of the way, "
                      "then try again.",
                      path.string(), most >> 20));
    default: return text;
  }
}

bool refused_state_file(const IoError& error) { return error.code == 0; }

bool damaged_text(std::string_view text) {
  return text.empty() || text.find('\0') != std::string_view::npos || !text::is_valid_utf8(text);
}

Expected<std::optional<std::filesystem::path>, IoError> set_aside_refused(const std::filesystem::path& path,
                                                                          std::chrono::system_clock::time_point now) {
  struct stat at {};
  if (::lstat(path.c_str(), &at) != 0) {
    if (errno == ENOENT) return std::optional<std::filesystem::path>{};
    return std::unexpected(IoError::from_errno("stat " + path.string()));
  }
  std::filesystem::path file = path;
  if (S_ISLNK(at.st_mode)) {
    if (auto target = own_link_target(path)) file = *target;
    else file.clear();
  }
  if (!file.empty() && ::lstat(file.c_str(), &at) == 0 && S_ISREG(at.st_mode) &&
      static_cast<std::uintmax_t>(at.st_size) <= kStateFileMostBytes) {
    // A file whose bytes are no one's text (empty, NUL bytes, not UTF-8: a write cut short, a
    // damaged disk) is kept for a person to look at, never written over.
    auto text = read_own_file(path, kStateFileMostBytes);
    if (!text || !damaged_text(*text)) return std::optional<std::filesystem::path>{};
  }
  auto moved = TRY(set_aside_unusable(path, now));
  log_line("[state] {} could not be read as a state file, so it was kept as {} before a new one was written",
           path.string(), moved.string());
  return std::optional<std::filesystem::path>(std::move(moved));
}

Expected<std::optional<std::string>, StateFileError> read_state_text(const std::filesystem::path& path) {
  auto text = read_state_bytes(path);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().code == ENOENT) return std::optional<std::string>{};
  return std::unexpected(
      StateFileError{path, text.error().display(), std::nullopt, refused_state_file(text.error())});
}

StateFileError unusable_state(const std::filesystem::path& path, std::string message, WhenUnusable policy,
                              std::chrono::system_clock::time_point now) {
  StateFileError error{path, std::move(message), std::nullopt};
  if (policy == WhenUnusable::SetAside) {
    auto moved = set_aside_unusable(path, now);
    if (moved) error.set_aside = *moved;
    else error.message += "; could not set it aside: " + moved.error().display();
  }
  return error;
}

}  // namespace velmoria
