/*
 * Finds a program's file and turns what it printed into lines and short texts. LineSplitter takes
 * bytes in chunks of any size and calls back once per finished line, so the caller must end with
 * finish() to get a last line without a newline. The other functions are stateless: observation()
 * ends in clip(), while died() and said() trim white space from the text they take.
 */
#include "agent/engines/native_text.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "cli_output/cli_text.h"
#include "core/text/text_cut.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::agent::engines {

std::optional<std::filesystem::path> find_on_path(std::string_view path_text, std::string_view name) {
  std::size_t start = 0;
  // The bound is inclusive because start may equal the size after a trailing ':'; that pass sees
  // an empty folder and moves start past the end, which ends the loop.
  while (start <= path_text.size()) {
    std::size_t colon = path_text.find(':', start);
    if (colon == std::string_view::npos) colon = path_text.size();
    std::string_view folder = path_text.substr(start, colon - start);
    start = colon + 1;
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    struct stat st{};
    // stat() succeeds on a directory too, so the type test lets the search go on past a folder of
    // that name.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

bool is_session_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::string clip(std::string_view text) { return std::string(text::cut_bytes(text, kClipBytes)); }

std::string observation(const Json& content) {
  if (content.is_string()) return clip(content.get_ref<const std::string&>());
  if (!content.is_array()) return {};
  std::string out;
  bool first = true;
  for (const Json& part : content) {
    if (!first) out += '\n';
    first = false;
    auto text = part.is_object() ? part.find("text") : part.end();
    if (part.is_object() && text != part.end() && text->is_string()) out += text->get_ref<const std::string&>();
    else out += "[non-text content]";
    // Stop gathering once the clip would cut anyway.
    if (out.size() > kClipBytes) break;
  }
  return clip(out);
}

std::string died(std::string_view engine_name, std::optional<int> exit_code, std::string_view stderr_text) {
  std::string message = fmt::format("{} stopped before it finished (exit code {}).", engine_name,
                                    exit_code ? std::to_string(*exit_code) : std::string("none"));
  // Only the first line that is not blank is quoted: "\n  boom\nmore" adds "boom".
  std::size_t start = 0;
  while (start < stderr_text.size()) {
    std::size_t end = stderr_text.find('\n', start);
    if (end == std::string_view::npos) end = stderr_text.size();
    std::string_view line = text::trim_unicode_whitespace(stderr_text.substr(start, end - start));
    if (!line.empty()) return message + " " + cli_output::sanitize_cli_text(line);
    start = end + 1;
  }
  return message;
}

std::string said(const Json& value) {
  if (!value.is_string()) return {};
  return std::string(text::trim_unicode_whitespace(value.get_ref<const std::string&>()));
}

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, nl == std::string_view::npos ? bytes.size() : nl);
    if (!skipping_) {
      // A line of exactly limit_ bytes is kept. With a limit of 4, "ab" followed by "cde\n" makes
      // 2 + 3 = 5, so the whole line is dropped and counted once.
      if (pending_.size() + piece.size() > limit_) {
        skipping_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
      } else {
        pending_.append(piece);
      }
    }
    if (nl == std::string_view::npos) return;
    if (skipping_) {
      skipping_ = false;
      ++skipped_;
    } else {
      // Repair waits for the whole line, since a character's bytes may be split between two feeds.
      on_line_(text::repair_utf8(pending_));
      pending_.clear();
    }
    bytes.remove_prefix(nl + 1);
  }
}

// A line still being skipped counts as dropped here. Clearing the state makes a second call do
// nothing.
void LineSplitter::finish() {
  if (skipping_) {
    skipping_ = false;
    ++skipped_;
  } else if (!pending_.empty()) {
    on_line_(text::repair_utf8(pending_));
  }
  pending_.clear();
}

}  // namespace velmoria::agent::engines
