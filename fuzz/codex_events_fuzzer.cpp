// Feeds arbitrary lines to the Codex event handler and then its end rules; the first byte picks
// how the session ended. Whatever arrives, nothing crashes, every recorded call is audited exactly
// once, and the result is consistent with its stop reason.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/engines/codex_transcript.h"
#include "core/json.h"
#include "fuzz_check.h"

using namespace velmoria;
using namespace velmoria::agent;
using namespace velmoria::agent::engines;
using fuzzing::check;

namespace {
class CountingAudit final : public CallAuditLog {
 public:
  std::optional<std::string> log(const NativeCallRow&) override {
    ++rows;
    return std::nullopt;
  }
  std::size_t rows = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  CollectingSink sink;
  CountingAudit audit_log;
  codex::Transcript transcript(sink, audit_log);
  std::size_t results = 0;
  while (!input.empty()) {
    const std::size_t nl = input.find('\n');
    if (auto parsed = parse_json(input.substr(0, nl))) transcript.handle(*parsed);
    input = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
  }
  DriveEnd how;
  how.signalled = (selector & 1) != 0;
  if (selector & 2) how.exit = ExitStatus{selector >> 4, std::nullopt};
  const SessionResult result = transcript.end(how);
  for (const AgentStep& step : sink.steps()) results += std::holds_alternative<steps::ToolResult>(step) ? 1 : 0;
  // A call is audited when each of its results arrives, or once at the end when none did.
  check(audit_log.rows >= result.steps_taken, "a recorded call never audited");
  check(audit_log.rows <= result.steps_taken + results, "more audit rows than calls and results");
  check(result.native && result.native->engine == AgentEngine::codex, "no native outcome");
  switch (result.stop_reason) {
    case StopReason::completed:
      check(!result.stop_detail && !result.native->usage_limit, "a completed session with a failure");
      break;
    case StopReason::cancelled:
      check(how.signalled && !result.stop_detail && !result.final_answer, "a cancel that was not one");
      break;
    case StopReason::model_error:
      check(result.stop_detail && !result.stop_detail->empty() && !result.final_answer, "an error without a detail");
      check(result.stop_detail->size() <= kClipBytes, "a failure text longer than the clip");
      break;
    default:
      check(false, "a stop reason the transcript never gives");
  }
  return 0;
}
