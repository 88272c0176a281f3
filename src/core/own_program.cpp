/*
 * Finds the running executable through /proc/self/exe and lists, in order of preference, where a
 * file that goes with it may lie; whether a candidate exists is left to the caller.
 */
#include "core/own_program.h"

#include <system_error>

namespace velmoria {

std::optional<std::filesystem::path> own_program() {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return std::nullopt;
  return program;
}

std::vector<std::filesystem::path> companion_candidates(std::string_view file, std::string_view installed,
                                                        std::string_view built) {
  std::vector<std::filesystem::path> out;
  const auto program = own_program();
  if (!program) return out;
  const auto folder = program->parent_path();
  out.push_back(folder / file);
  out.push_back(folder.parent_path() / installed / file);
  if (!built.empty()) {
    // For a program outside the build root this path starts with "..", and the built candidate is
    // left out.
    const auto relative = program->lexically_relative(std::filesystem::path(VELMORIA_BUILD_ROOT));
    if (!relative.empty() && *relative.begin() != "..") out.emplace_back(built);
  }
  return out;
}

}  // namespace velmoria
