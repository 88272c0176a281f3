// Feeds arbitrary lines to what reads the member's Claude Code: the three control answer rules and
// the transcript, then its end assembly. The first byte picks how the session ended. Whatever
// arrives, nothing crashes, a refusal always carries one of the known sentences, each call is
// audited at most once, and the result is consistent with its stop reason.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "agent/engines/claude_checks.h"
#include "agent/engines/claude_transcript.h"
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
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  CollectingSink sink;
  CountingAudit audit_log;
  claude::Transcript transcript(sink, audit_log);
  while (!input.empty()) {
    const std::size_t nl = input.find('\n');
    const std::string_view line = input.substr(0, nl);
    for (const auto& control : claude::kControlChecks) check_answer(control.rule(line));
    transcript.read_line(line);
    input = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
  }
  DriveEnd how;
  how.signalled = (selector & 1) != 0;
  if (selector & 2) how.exit = ExitStatus{selector >> 4, std::nullopt};
  how.stderr_text = "err";
  const SessionResult result = transcript.end(how);
  check(audit_log.rows <= result.steps_taken, "a call audited twice");
  switch (result.stop_reason) {
    case StopReason::completed:
      check(!result.stop_detail, "a completed session with a stop detail");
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
  check(transcript.billing() != result.native.has_value(), "a session billed elsewhere kept its outcome");
  if (result.final_answer) check(result.final_answer->size() <= kClipBytes, "an answer longer than the clip");
  return 0;
}
