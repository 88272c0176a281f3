#include "core/downloads/numbered_name.h"

#include <limits.h>

#include <cerrno>

#include <fmt/format.h>

namespace velmoria {

std::string numbered_copy_name(std::string_view name, int n) {
  if (n <= 1) return std::string(name);
  // "notes.csv" -> "notes (2).csv"; a name starting with its only dot has no extension.
  const auto dot = name.rfind('.');
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_ext ? name.substr(0, dot) : name;
  const std::string_view ext = has_ext ? name.substr(dot) : std::string_view{};
  return fmt::format("{} ({}){}", stem, n, ext);
}

Expected<std::string, NumberedNameFailure> take_numbered_name(std::string_view name,
                                                              const std::function<bool(const std::string&)>& take) {
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    std::string candidate = numbered_copy_name(name, n);
    if (candidate.size() > NAME_MAX) return std::unexpected(NumberedNameFailure{std::move(candidate), ENAMETOOLONG});
    errno = 0;
    if (take(candidate)) return candidate;
    const int code = errno != 0 ? errno : EIO;  // a refusal that gave no reason is still a failure
    if (code != EEXIST) return std::unexpected(NumberedNameFailure{std::move(candidate), code});
  }
  return std::unexpected(NumberedNameFailure{std::string(name), 0});
}

}  // namespace velmoria
