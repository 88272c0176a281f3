// What the caller hands a spare jail over its socket: a 4-byte little-endian length, then that many
// bytes of arguments each ended by a NUL, the command's stdin, stdout and stderr sent along with the
// first bytes. The launcher answers one byte once the streams are its own. Header-only: the
// launcher is linked on its own, statically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::shell::jail_request {

inline constexpr int kStreamCount = 3;
inline constexpr std::size_t kHeaderBytes = 4;
// More than a command line may carry anyway.
inline constexpr std::uint32_t kLargestRequest = 4u << 20;
inline constexpr char kReady = 'R';

// The header and the body; empty when the arguments are empty, hold a NUL or are too long.
inline std::string encode(const std::vector<std::string>& args) {
  std::string body;
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return {};
    body += arg;
    body += '\0';
  }
  if (body.empty() || body.size() > kLargestRequest) return {};
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string request(kHeaderBytes, '\0');
  for (std::size_t i = 0; i < kHeaderBytes; ++i) request[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  return request + body;
}

inline std::uint32_t decode_size(const char* header) {
  std::uint32_t size = 0;
  for (std::size_t i = 0; i < kHeaderBytes; ++i) size |= std::uint32_t(static_cast<unsigned char>(header[i])) << (8 * i);
  return size;
}

// The arguments of a body; empty when it does not end with a NUL.
inline std::vector<std::string> split_arguments(std::string_view body) {
  std::vector<std::string> args;
  if (body.empty() || body.back() != '\0') return args;
  while (!body.empty()) {
    const auto end = body.find('\0');
    args.emplace_back(body.substr(0, end));
    body.remove_prefix(end + 1);
  }
  return args;
}

}  // namespace velmoria::shell::jail_request
