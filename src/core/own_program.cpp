#include "core/own_program.h"

#include <system_error>

namespace velmoria {

std::optional<std::filesystem::path> own_program() {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return std::nullopt;
  return program;
}

}  // namespace velmoria
