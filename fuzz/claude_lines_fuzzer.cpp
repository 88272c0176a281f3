// Feeds arbitrary lines to what reads the member's Claude Code: the three control answer rules and
// the transcript, then its end assembly. The first byte picks how the session ended. Whatever
// arrives, nothing crashes, a refusal always carries one of the known sentences, each call is
// audited at most once, the result is consistent with its stop reason, and an answer is taken for cut
// at the output limit only when the transcript says so.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "agent/engines/claude_checks.h"
#include "agent/engines/claude_transcript.h"
#include "agent/loop/cut_reply.h"
#include "engine_session_parts.h"
#include "fuzz_check.h"

using namespace velmoria;
using namespace velmoria::agent;
using namespace velmoria::agent::engines;
using fuzzing::check;

namespace {

void check_answer(const claude::ControlAnswer& answer) {
  static const std::set<std::string_view> sentences = {claude::kNotConfirmed,       claude::kNotSignedIn,
                                                       claude::kBilledElsewhere,    claude::kNotPersonal,
                                                       claude::kSettingsUnreadable, claude::kOtherEndpoint};
  if (answer.kind == claude::ControlAnswer::Kind::refused)
    check(sentences.contains(answer.sentence), "a refusal without a known sentence");
  else
    check(answer.sentence.empty(), "an answer that is no refusal carries a sentence");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzzing::session_input(data, size);
  if (!input) return 0;
  CollectingSink sink;
  fuzzing::CountingAudit audit_log;
  claude::Transcript transcript(sink, audit_log);
  fuzzing::for_each_line(input->lines, [&](std::string_view line) {
    for (const auto& control : claude::kControlChecks) check_answer(control.rule(line));
    transcript.read_line(line);
  });
  DriveEnd how = fuzzing::end_picked_by(input->selector);
  how.stderr_text = "err";
  const SessionResult result = transcript.end(how);
  check(audit_log.rows <= result.steps_taken, "a call audited twice");
  fuzzing::check_failed_end(result, how);
  if (result.stop_reason == StopReason::completed)
    check(!result.stop_detail, "a completed session with a stop detail");
  check(transcript.billing() != result.native.has_value(), "a session billed elsewhere kept its outcome");
  if (result.final_answer) check(result.final_answer->size() <= kClipBytes, "an answer longer than the clip");
  if (result.stop_detail == kCutAtLimitStop)
    check(std::string_view(reinterpret_cast<const char*>(data), size).find("stop_reason") != std::string_view::npos,
          "an answer taken for cut with no stop reason in the transcript");
  return 0;
}
