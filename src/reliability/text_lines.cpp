/*
 * Splits text into views that point into the caller's buffer, so that buffer must outlive the
 * returned vector.
 */
#include "reliability/text_lines.h"

namespace velmoria::reliability {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace velmoria::reliability
