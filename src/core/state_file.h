// JSON state files: read into a record, written atomically. A file that exists but cannot be read
// as the record is reported with its path and kept — set aside under an ".unusable-" name when the
// owner asks for that — and never silently replaced by an empty one. Every state file is read as
// the audit log is (core/safe_open.h): what stands at its path is read only when it is a regular
// file no larger than a state file holds, so a FIFO planted there holds no reader and a device or
// a huge file is never read.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/record.h"

namespace velmoria {

struct StateFileError {
  std::filesystem::path path;
  std::string message;                          // the reader's or the parser's text
  std::optional<std::filesystem::path> set_aside;  // where the unusable file now is, if it was moved
  bool refused = false;  // what stands at the path is not read as a state file (read_state_bytes)
  std::string display() const;
};

enum class WhenUnusable { Keep, SetAside };

// The most a state file holds; a larger one is refused before any of it is read.
inline constexpr std::size_t kStateFileMostBytes = std::size_t{16} << 20;

// The bytes of the state file at `path`: opened without blocking, never opening a device. A link
// the member made to a regular file of their own (a dotfiles folder) is followed (read_own_file);
// any other link, a FIFO, a folder, a device or a socket there is refused, and so are a file larger
// than `most` bytes, one on the kernel's own file systems (/proc, /sys, …), one behind a folder
// another user can change, and a read not done within 10 seconds, each with a sentence naming the
// path and no system code (refused_state_file).
// A missing file: ENOENT; another failure: the system's code.
Expected<std::string, IoError> read_state_bytes(const std::filesystem::path& path,
                                                std::size_t most = kStateFileMostBytes);

// Whether read_state_bytes refused what stands at the path, rather than not finding or reading it.
bool refused_state_file(const IoError& error);

// Whether `text` is no one's text: empty, with a NUL byte, or not UTF-8.
bool damaged_text(std::string_view text);

// Before a store writes `path`: what read_state_bytes would refuse there (judged from its file
// type and size, never opened), and a file whose bytes are damaged (damaged_text), is moved aside
// by its name, so that the write replaces nothing the member made. Answers where it went; nothing
// when the path holds a state file or nothing.
Expected<std::optional<std::filesystem::path>, IoError> set_aside_refused(const std::filesystem::path& path,
                                                                          std::chrono::system_clock::time_point now);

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

// Absent file: nullopt. Unreadable or unparseable file: an error naming the path (and the file, or
// what read_state_bytes refused in its place, is set aside first when `policy` says so).
template <class T>
Expected<std::optional<T>, StateFileError> load_state(const std::filesystem::path& path, WhenUnusable policy,
                                                      std::chrono::system_clock::time_point now) {
  auto read = read_state_text(path);
  if (!read) {
    if (!read.error().refused) return std::unexpected(std::move(read).error());
    auto refused = unusable_state(path, std::move(read.error().message), policy, now);
    refused.refused = true;
    return std::unexpected(std::move(refused));
  }
  auto& text = *read;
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
