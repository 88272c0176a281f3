// What the fuzzers of the member's programs' sessions share: an audit log that counts its rows,
// the lines of an input, the end its first byte picks, and the checks every failed end must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/engines/native_drive.h"
#include "agent/engines/native_session.h"
#include "fuzz_check.h"

namespace velmoria::fuzzing {

class CountingAudit final : public agent::engines::CallAuditLog {
 public:
  std::optional<std::string> log(const agent::engines::NativeCallRow&) override {
    ++rows;
    return std::nullopt;
  }
  std::size_t rows = 0;
};

// Calls `read` with each line of `input`, the last one with or without its newline.
template <class Read>
void for_each_line(std::string_view input, Read&& read) {
  while (!input.empty()) {
    const std::size_t nl = input.find('\n');
    read(input.substr(0, nl));
    input = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
  }
}

// An input's first byte picks how the session ended; the rest is its lines.
struct SessionInput {
  std::uint8_t selector = 0;
  std::string_view lines;
};
inline std::optional<SessionInput> session_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::nullopt;
  return SessionInput{data[0], std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)};
}

// Bit 0: the program was signalled; bit 1: it exited, with the status in the high nibble.
inline agent::engines::DriveEnd end_picked_by(std::uint8_t selector) {
  agent::engines::DriveEnd how;
  how.signalled = (selector & 1) != 0;
  if (selector & 2) how.exit = agent::engines::ExitStatus{selector >> 4, std::nullopt};
  return how;
}

// A cancel is one only when the program was signalled, and a failure always says what failed.
inline void check_failed_end(const agent::engines::SessionResult& result, const agent::engines::DriveEnd& how) {
  using agent::StopReason;
  switch (result.stop_reason) {
    case StopReason::completed:
      break;
    case StopReason::cancelled:
      check(how.signalled && !result.stop_detail && !result.final_answer, "a cancel that was not one");
      break;
    case StopReason::model_error:
      check(result.stop_detail && !result.stop_detail->empty() && !result.final_answer, "an error without a detail");
      break;
    default:
      check(false, "a stop reason the transcript never gives");
  }
}

}  // namespace velmoria::fuzzing
