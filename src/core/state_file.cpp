#include "core/state_file.h"

#include <fmt/format.h>

namespace velmoria {

std::string StateFileError::display() const {
  if (set_aside) return fmt::format("{}: {} (kept as {})", path.string(), message, set_aside->string());
  return fmt::format("{}: {}", path.string(), message);
}

Expected<std::optional<std::string>, StateFileError> read_state_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().code == ENOENT) return std::optional<std::string>{};
  return std::unexpected(StateFileError{path, text.error().display(), std::nullopt});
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
