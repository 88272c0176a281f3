// How a jailed command ended, as the launcher inside the jail tells the caller: bubblewrap passes on
// a command a signal ended as the status 128 + the signal, which a command exiting with that code
// on purpose also gives, so the launcher waits for the command itself and writes one record on a
// descriptor of its own. The record is a kind byte ('x' exited, 's' ended by a signal) and the code
// or signal as 4 bytes little-endian. A launcher started on its own (not a spare) writes one byte
// before it, once the jail is made and the command is being started. Header-only: the launcher is linked on its own, statically.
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
inline constexpr char kStarted = 'g';  // the notice before the record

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

}  // namespace velmoria::shell::jail_status
