// JSON state files: read into a record, written atomically. A file that exists but cannot be read
// as the record is reported with its path and kept — set aside under an ".unusable-" name when the
// owner asks for that — and never silently replaced by an empty one.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/atomic_file.h"
#include "core/record.h"

namespace velmoria {

struct StateFileError {
  std::filesystem::path path;
  std::string message;                          // the reader's or the parser's text
  std::optional<std::filesystem::path> set_aside;  // where the unusable file now is, if it was moved
  std::string display() const;
};

enum class WhenUnusable { Keep, SetAside };

// Parses `text` as JSON and reads it as T.
template <class T>
Expected<T, std::string> parse_state(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return std::unexpected(json.error().message);
  auto value = read_json<T>(*json);
  if (!value) return std::unexpected(value.error().message);
  return std::move(*value);
}

Expected<std::optional<std::string>, StateFileError> read_state_text(const std::filesystem::path& path);
StateFileError unusable_state(const std::filesystem::path& path, std::string message, WhenUnusable policy,
                              std::chrono::system_clock::time_point now);

// Absent file: nullopt. Unreadable or unparseable file: an error naming the path (and the file is
// set aside first when `policy` says so).
template <class T>
Expected<std::optional<T>, StateFileError> load_state(const std::filesystem::path& path, WhenUnusable policy,
                                                      std::chrono::system_clock::time_point now) {
  auto text = TRY(read_state_text(path));
  if (!text) return std::optional<T>{};
  auto value = parse_state<T>(*text);
  if (!value) return std::unexpected(unusable_state(path, std::move(value).error(), policy, now));
  return std::optional<T>(std::move(*value));
}

// Writes the record as pretty JSON through write_file_atomic.
template <class T>
Expected<void, IoError> save_state(const std::filesystem::path& path, const T& value, mode_t mode = 0600) {
  return write_file_atomic(path, write_json(value).dump(2) + "\n", mode);
}

}  // namespace velmoria
