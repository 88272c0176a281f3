/*
 * Turns the program's JSON output lines into steps for the sink, audit records and finally a
 * session result. Lines are sorted by type: assistant lines open tool calls and hold back text,
 * user lines match results to those calls by id, and the result line fixes the outcome. The end
 * call comes after the last line; it audits the calls still open and settles the held text and the
 * stop reason. An init line that shows another key source stops all further reading.
 */
#include "agent/engines/claude_transcript.h"

#include <limits>

#include "agent/engines/claude_checks.h"
#include "agent/engines/json_lines.h"
#include "agent/loop/cut_reply.h"
#include "cli_output/cli_text.h"
#include "cli_output/model_failure.h"
#include "core/text/text_cut.h"
#include "core/text/unicode_text.h"

namespace velmoria::agent::engines::claude {
namespace {

// The provider the program speaks for, as the failure sentences name it.
constexpr std::string_view kProviderId = "claude-max";

std::string trimmed(const Json& value) {
  return value.is_string() ? std::string(text::trim_unicode_whitespace(value.get_ref<const std::string&>()))
                           : std::string();
}

// The content array of the line's message, or null.
const Json& content_of(const Json& line) {
  // Static because a reference to it is returned and must outlive the call.
  static const Json absent;
  const Json& content = member(member(line, "message"), "content");
  return content.is_array() ? content : absent;
}

}  // namespace

// A step whose parent is a recorded sub-agent call is wrapped with that agent's number and task.
// An unknown parent falls through, so the step is shown as the main agent's own instead of being
// lost.
void Transcript::emit(const std::optional<std::string>& parent, AgentStep step) {
  if (parent) {
    if (auto sub = subagents_.find(*parent); sub != subagents_.end()) {
      sink_.emit(steps::Subagent{sub->second.number, 0, sub->second.task, step_value(step)});
      return;
    }
  }
  sink_.emit(step);
}

// Text is held back one piece at a time, because only the end shows whether it was the final
// answer. The next text, tool call or tool result proves it was not, and sends it out as thinking.
void Transcript::flush_text() {
  if (!pending_) return;
  Pending pending = std::move(*pending_);
  // An optional that was moved from still holds a value, so without the reset the next flush would
  // emit a second, hollow step.
  pending_.reset();
  emit(pending.parent, steps::Thinking{std::move(pending.text)});
}

void Transcript::assistant(const Json& content, const std::optional<std::string>& parent) {
  if (!content.is_array()) return;
  for (const Json& block : content) {
    const Json& type = member(block, "type");
    if (is_text(type, "tool_use")) {
      // Flushed first, so the text appears before the call it led to.
      flush_text();
      const Json& id_value = member(block, "id");
      const Json& name = member(block, "name");
      std::string id = id_value.is_string() ? id_value.get<std::string>() : std::string();
      std::string tool = name.is_string() ? name.get<std::string>() : std::string("tool");
      const Json& input = member(block, "input");
      if (tool == "Task" || tool == "Agent") {
        const Json& description = member(input, "description");
        const Json& prompt = member(input, "prompt");
        std::string task = description.is_string() ? description.get<std::string>()
                           : prompt.is_string()    ? prompt.get<std::string>()
                                                   : tool;
        // The right side of an assignment is evaluated first, before subagents_[id] adds its
        // entry. The first sub-agent therefore gets number 1 and the second 2.
        subagents_[id] = SubAgent{subagents_.size() + 1, std::move(task)};
      }
      // ok stays unset and audited false until a result arrives. The input is kept as text for the
      // audit, with invalid UTF-8 replaced so that the dump cannot throw.
      calls_[id] = Call{tool, input.dump(-1, ' ', false, Json::error_handler_t::replace), std::nullopt, false};
      // Keeps the order of arrival for the audit in end(), and its size becomes the session's step
      // count.
      order_.push_back(id);
      emit(parent, steps::ToolCall{tool, input, GateDecision::allow});
    } else if (is_text(type, "text")) {
      std::string text = trimmed(member(block, "text"));
      if (text.empty()) continue;
      flush_text();
      pending_ = Pending{parent, std::move(text)};
    }
  }
}

void Transcript::user(const Json& content, const std::optional<std::string>& parent) {
  if (!content.is_array()) return;
  for (const Json& block : content) {
    if (!is_text(member(block, "type"), "tool_result")) continue;
    flush_text();
    const Json& id = member(block, "tool_use_id");
    if (!id.is_string()) continue;
    auto found = calls_.find(id.get<std::string>());
    // A result for a call that was never announced has no tool name to show, so it is skipped.
    if (found == calls_.end()) continue;
    Call& call = found->second;
    const Json& is_error = member(block, "is_error");
    // Only an explicit true marks a failure; a missing or non-boolean is_error counts as success.
    const bool ok = !(is_error.is_boolean() && is_error.get<bool>());
    // A failed result is not audited yet: whether the call was denied is known only from the
    // result line, so end() records it.
    call.ok = ok;
    // A result repeated for the same call is shown again but audited once.
    if (ok && !call.audited) audit(audit_log_, call, false, kRanNote, kEngineName);
    emit(parent, steps::ToolResult{call.tool, ok, observation(member(block, "content"))});
  }
}

void Transcript::result(const Json& line) {
  // Gathers the ids that let end() tell a denied call from one that ran.
  if (const Json& denials = member(line, "permission_denials"); denials.is_array())
    for (const Json& denial : denials)
      if (const Json& id = member(denial, "tool_use_id"); id.is_string()) denied_.insert(id.get<std::string>());
  const std::string said = trimmed(member(line, "result"));
  result_text_ = clip(said);
  const Json& is_error = member(line, "is_error");
  // Success needs both signs: is_error not true and the subtype "success". Any other mix, such as
  // a missing subtype, is handled as an error below.
  if (!(is_error.is_boolean() && is_error.get<bool>()) && is_text(member(line, "subtype"), "success")) {
    // The program passes on its model's stop reason: an answer cut at the output limit is no answer.
    const Json& stop = member(line, "stop_reason");
    outcome_ = stop.is_string() && protocol::cut_at_length_limit(stop.get_ref<const std::string&>()) ? Outcome::cut
                                                                                                       : Outcome::success;
    outcome_text_ = result_text_;
    return;
  }
  outcome_ = Outcome::error;
  const Json& errors = member(line, "errors");
  // The first source that has something wins: the sign-in sentence, the result text, the first
  // entry of errors, then a stock sentence. The result text is taken uncut here, because end()
  // masks it before cutting.
  if (result_text_.starts_with("Not logged in")) error_text_ = std::string(kNotSignedIn);
  else if (!result_text_.empty()) error_text_ = said;
  else if (errors.is_array() && !errors.empty() && errors[0].is_string()) error_text_ = errors[0].get<std::string>();
  else error_text_ = std::string(kStoppedOnError);
  outcome_text_ = clip(error_text_);
}

void Transcript::read_line(std::string_view text) {
  // Once billing elsewhere is known, later lines are ignored, so nothing more is shown while the
  // process is being stopped.
  if (billing_) return;
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return;
  const Json& line = *parsed;
  const Json& parent_value = member(line, "parent_tool_use_id");
  const std::optional<std::string> parent =
      parent_value.is_string() ? std::optional<std::string>(parent_value.get<std::string>()) : std::nullopt;
  const Json& type = member(line, "type");
  if (!type.is_string()) return;
  const std::string& kind = type.get_ref<const std::string&>();
  if (kind == "system") {
    if (!is_text(member(line, "subtype"), "init")) return;
    // A second look after the control checks, at what the running session itself reports. Anything
    // but "none", a missing member included, counts as billed elsewhere.
    if (!is_text(member(line, "apiKeySource"), "none")) {
      billing_ = true;
      return;
    }
    const Json& session = member(line, "session_id");
    session_id_ = session.is_string() ? std::optional<std::string>(session.get<std::string>()) : std::nullopt;
    const Json& model = member(line, "model");
    sink_.emit(steps::Routed{model.is_string() ? model.get<std::string>() : std::string("claude"), "claude-code"});
  } else if (kind == "assistant") {
    assistant(content_of(line), parent);
  } else if (kind == "user") {
    user(content_of(line), parent);
  } else if (kind == "result") {
    result(line);
  }
}

SessionResult Transcript::end(const DriveEnd& how) {
  // Every call the program made is audited and counted, also when a login billed elsewhere only
  // showed after some of them: they ran all the same.
  for (const std::string& id : order_) {
    Call& call = calls_[id];
    if (call.audited) continue;
    const bool denied = denied_.contains(id);
    audit(audit_log_, call, denied, denied ? kDeniedNote : kRanNote, kEngineName);
  }
  const auto steps_taken =
      static_cast<std::uint32_t>(std::min<std::size_t>(order_.size(), std::numeric_limits<std::uint32_t>::max()));
  // Takes precedence over any outcome and returns before the flush, so text still held is not
  // shown.
  if (billing_) {
    SessionResult refused = failed(sink_, std::string(kBilledElsewhere));
    refused.steps_taken = steps_taken;
    return refused;
  }
  SessionResult result;
  result.steps_taken = steps_taken;
  std::optional<std::string> answer;
  if (!result_text_.empty()) answer = result_text_;
  else if (outcome_ != Outcome::none) answer = outcome_text_;
  // Held text that equals the answer is dropped, so the member does not read it twice: with
  // "Done." held and "Done." as the result, only the final step appears. Text from a sub-agent, or
  // text that differs, is still flushed as thinking.
  if (pending_ && !pending_->parent && answer && text::trim_unicode_whitespace(pending_->text) == *answer)
    pending_.reset();
  flush_text();
  switch (outcome_) {
    case Outcome::success:
      // An empty answer still completes the run; it just gets no final step and leaves
      // final_answer unset.
      if (!outcome_text_.empty()) {
        sink_.emit(steps::Final{outcome_text_});
        result.final_answer = outcome_text_;
      }
      result.stop_reason = StopReason::completed;
      break;
    // The member gets the reason instead of a final answer, since text cut at the output limit
    // must not pass for a whole reply.
    case Outcome::cut:
      sink_.emit(steps::Error{std::string(kCutAtLimitStop)});
      result.stop_reason = StopReason::model_error;
      result.stop_detail = std::string(kCutAtLimitStop);
      break;
    case Outcome::error: {
      // The program passes the provider's status line on ("API Error: 401 {…}"); the member reads
      // its sentence, and the program's own words, masked, when they are no such line.
      // Masked whole before it is cut, so a key standing across the cut is gone rather than halved.
      std::string detail = text::mask_then_cut_bytes(error_text_, kClipBytes, [](std::string_view said) {
        return cli_output::api_error_sentence(kProviderId, said).value_or(cli_output::sanitize_cli_text(said));
      });
      sink_.emit(steps::Error{detail});
      result.stop_reason = StopReason::model_error;
      result.stop_detail = std::move(detail);
      break;
    }
    case Outcome::none:
      // Only a cancellation gets here with the signal set: the session returns refusals before
      // calling end(), and billing has returned above. It adds no error step.
      if (how.signalled) {
        result.stop_reason = StopReason::cancelled;
      } else {
        // The program ended without a result line, so its exit code and standard error are all
        // there is to explain it.
        std::string message = died(kEngineName, exit_code_of(how.exit), how.stderr_text);
        sink_.emit(steps::Error{message});
        result.stop_reason = StopReason::model_error;
        result.stop_detail = std::move(message);
      }
      break;
  }
  // Set for failed and cancelled sessions too, so a session id that was seen is still handed on.
  result.native = NativeOutcome{AgentEngine::claude_code, session_id_, false};
  return result;
}

}  // namespace velmoria::agent::engines::claude
