// How a jailed command ended, as the launcher inside the jail tells the caller: bubblewrap passes on
// a command a signal ended as the status 128 + the signal, which a command exiting with that code
// on purpose also gives, so the launcher waits for the command itself and writes one record on a
// descriptor of its own. The record is a kind byte ('x' exited, 's' ended by a signal) and the code
// or signal as 4 bytes little-endian. Before it come notices of one byte each, at most once each:
// a launcher started on its own (not a spare) tells once the jail is made and the command is being
// started, and any launcher tells as soon as it sees the command at its bound of processes, its
// scratch folders full (of bytes, or of files: it then ends the command) or a disk it writes full,
// so a command ended at its deadline has told it too. Header-only: the
// launcher is linked on its own, statically.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmoria::shell::jail_status {

inline constexpr std::size_t kRecordBytes = 5;
inline constexpr char kExited = 'x';
inline constexpr char kSignalled = 's';
inline constexpr char kStarted = 'g';       // the notices before the record
inline constexpr char kProcessLimit = 'p';
inline constexpr char kScratchFull = 't';
inline constexpr char kScratchFiles = 'f';  // as many files as the scratch folders hold: the command was ended
inline constexpr char kDiskFull = 'd';      // a folder of the command's own disks had no space left
inline constexpr char kTerminals = 'y';     // as many terminals open as the jail may: the command was ended
inline constexpr std::size_t kLongestReport = 6 + kRecordBytes;

struct CommandEnd {
  bool signalled = false;
  int value = 0;  // the exit code (0 to 255), or the signal (1 to 64)
  bool operator==(const CommandEnd&) const = default;
};

inline std::array<char, kRecordBytes> encode(CommandEnd end) {
  std::array<char, kRecordBytes> record{};
  record[0] = end.signalled ? kSignalled : kExited;
  const auto value = static_cast<std::uint32_t>(end.value);
  for (std::size_t i = 0; i < 4; ++i) record[1 + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return record;
}

// The end `bytes` tell, when they are exactly one well-formed record.
inline std::optional<CommandEnd> decode(std::string_view bytes) {
  if (bytes.size() != kRecordBytes || (bytes[0] != kExited && bytes[0] != kSignalled)) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(bytes[1 + i])) << (8 * i);
  const bool signalled = bytes[0] == kSignalled;
  if (signalled ? value < 1 || value > 64 : value > 255) return std::nullopt;
  return CommandEnd{signalled, static_cast<int>(value)};
}

// What the launcher told: the end (none when it did not tell one) and its notices.
struct Report {
  std::optional<CommandEnd> end;
  bool process_limit = false;
  bool scratch_full = false;
  bool scratch_files = false;
  bool disk_full = false;
  bool terminals = false;
  // Never in the bytes: the caller learns it from the jail's memory cgroup.
  bool out_of_memory = false;
  bool operator==(const Report&) const = default;
};

// The report `bytes` make: notices, each at most once, then at most one record. Anything else, or
// bytes after the record, is not the launcher's: nothing is told then.
inline Report decode_report(std::string_view bytes) {
  Report report;
  bool started = false;
  for (; !bytes.empty(); bytes.remove_prefix(1)) {
    bool* seen = bytes[0] == kStarted         ? &started
                 : bytes[0] == kProcessLimit  ? &report.process_limit
                 : bytes[0] == kScratchFull   ? &report.scratch_full
                 : bytes[0] == kScratchFiles  ? &report.scratch_files
                 : bytes[0] == kDiskFull      ? &report.disk_full
                 : bytes[0] == kTerminals     ? &report.terminals
                                              : nullptr;
    if (!seen) break;
    if (*seen) return {};
    *seen = true;
  }
  if (bytes.empty()) return report;
  report.end = decode(bytes);
  return report.end ? report : Report{};
}

}  // namespace velmoria::shell::jail_status
