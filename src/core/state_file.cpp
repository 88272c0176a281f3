#include "core/state_file.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/safe_open.h"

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
  auto text = read_regular_file(path, most);
  if (text) return text;
  switch (text.error().code) {
    case ELOOP:   // a link in its place (opened O_NOFOLLOW)
    case EINVAL:  // a FIFO, a folder, a device
    case ENXIO:   // a socket
      return refused(fmt::format(
          "{} is not a regular file (a link, a FIFO, a folder or a device stands in its place), so it was not read",
          path.string()));
    case EFBIG:
      return refused(
          fmt::format("{} is larger than the {} MB a state file may hold, so it was not read", path.string(), most >> 20));
    default: return text;
  }
}

bool refused_state_file(const IoError& error) { return error.code == 0; }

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
