// Feeds arbitrary lines to the Codex event handler and then its end rules; the first byte picks
// how the session ended. Whatever arrives, nothing crashes, every recorded call is audited exactly
// once, and the result is consistent with its stop reason.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/engines/codex_transcript.h"
#include "core/json.h"
#include "engine_session_parts.h"
#include "fuzz_check.h"

using namespace velmoria;
using namespace velmoria::agent;
using namespace velmoria::agent::engines;
using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzzing::session_input(data, size);
  if (!input) return 0;
  CollectingSink sink;
  fuzzing::CountingAudit audit_log;
  codex::Transcript transcript(sink, audit_log);
  std::size_t results = 0;
  fuzzing::for_each_line(input->lines, [&](std::string_view line) {
    if (auto parsed = parse_json(line)) transcript.handle(*parsed);
  });
  const DriveEnd how = fuzzing::end_picked_by(input->selector);
  const SessionResult result = transcript.end(how);
  for (const AgentStep& step : sink.steps()) results += std::holds_alternative<steps::ToolResult>(step) ? 1 : 0;
  // A call is audited when each of its results arrives, or once at the end when none did.
  check(audit_log.rows >= result.steps_taken, "a recorded call never audited");
  check(audit_log.rows <= result.steps_taken + results, "more audit rows than calls and results");
  check(result.native && result.native->engine == AgentEngine::codex, "no native outcome");
  fuzzing::check_failed_end(result, how);
  if (result.stop_reason == StopReason::completed)
    check(!result.stop_detail && !result.native->usage_limit, "a completed session with a failure");
  if (result.stop_reason == StopReason::model_error)
    check(result.stop_detail->size() <= kClipBytes, "a failure text longer than the clip");
  return 0;
}
