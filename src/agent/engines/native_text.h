// The small pure pieces both member-program engines share: finding the program, telling a session
// id, the texts made of what a program printed, and the bounded line splitting of its output.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace velmoria::agent::engines {

// A tool observation or failure text is cut to this many bytes.
inline constexpr std::size_t kClipBytes = 65536;
// Standard error kept of a session; the rest is read and thrown away.
inline constexpr std::size_t kStderrKeep = 16384;
// One output line is held up to this size; a longer one is skipped up to its newline, so a program
// that never ends a line cannot grow our memory without bound.
inline constexpr std::size_t kLineLimit = 16 * 1024 * 1024;
// A status probe's output is kept to this many bytes of each stream.
inline constexpr std::size_t kProbeTextLimit = 64 * 1024;

// The first folder of `path_text` (split at ':') holding `name` as a regular file, links followed.
// Empty folders are skipped. Whether the file is executable is left to the start.
std::optional<std::filesystem::path> find_on_path(std::string_view path_text, std::string_view name);

// A UUID in its 36-character text form, either letter case.
bool is_session_id(std::string_view text);

// At most kClipBytes, cut where a letter ends, no marker. A text to be masked is masked first.
std::string clip(std::string_view text);

// The text of a tool result's content: a string as is, an array one line per element (its `text`,
// else "[non-text content]"), anything else empty; clipped.
std::string observation(const Json& content);

// The sentence for a program that ended without an outcome. `exit_code` is none for a program
// killed by a signal or whose status is unknown.
std::string died(std::string_view engine_name, std::optional<int> exit_code, std::string_view stderr_text);

// `value` trimmed of white space when it is a string, else empty.
std::string said(const Json& value);

// Splits a byte stream into lines at '\n'. Each whole line (without its newline) goes to `on_line`
// with invalid UTF-8 replaced; a line that grows past kLineLimit (or `limit`) is dropped whole and
// reading resumes after its newline. finish() hands over a last line that had no newline.
class LineSplitter {
 public:
  using OnLine = std::function<void(std::string line)>;
  explicit LineSplitter(OnLine on_line, std::size_t limit = kLineLimit) : on_line_(std::move(on_line)), limit_(limit) {}
  void feed(std::string_view bytes);
  void finish();
  // How many lines were dropped for their size.
  std::size_t skipped() const { return skipped_; }

 private:
  OnLine on_line_;
  std::size_t limit_;
  std::string pending_;
  bool skipping_ = false;
  std::size_t skipped_ = 0;
};

}  // namespace velmoria::agent::engines
