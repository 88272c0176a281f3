/*
 * Turns the program's events into steps and audit rows as they arrive, and the end of the session
 * into one SessionResult. handle sorts events by type; a tool item is recorded under its id by
 * call and given its outcome by completed_tool. The latest agent message is held back, because
 * only what follows shows whether it was thinking or the final answer. end belongs after the last
 * event: it audits calls left open and chooses the stop reason from the turn state, the saved
 * error texts and the way the process ended.
 */
#include "agent/engines/codex_transcript.h"

#include <limits>

#include "agent/engines/json_lines.h"
#include "cli_output/cli_text.h"
#include "cli_output/model_failure.h"
#include "core/text/unicode_text.h"

namespace velmoria::agent::engines::codex {
namespace {

// The replace handler matters: with the default one, dump throws on invalid UTF-8, which a command
// or path may contain.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

constexpr std::string_view kUsagePhrases[] = {"hit your usage limit", "quota exceeded", "upgrade to plus"};

}  // namespace

std::vector<std::string> outcome_of(const Json& item) {
  std::vector<std::string> lines;
  const Json& changes = member(item, "changes");
  if (!changes.is_array()) return lines;
  for (const Json& change : changes) lines.push_back(said(member(change, "kind")) + " " + said(member(change, "path")));
  return lines;
}

// Held text that something else follows was not the final answer, so it goes out as Thinking. The
// reset is needed because moving the string out leaves the optional engaged.
void Transcript::flush_pending() {
  if (!pending_) return;
  sink_.emit(steps::Thinking{std::move(*pending_)});
  pending_.reset();
}

std::string Transcript::call(const Json& item) {
  const Json& given = member(item, "id");
  // An item without a usable id is named after the number of calls so far, "#0" for the first.
  std::string id = given.is_string() && !given.get_ref<const std::string&>().empty()
                       ? given.get<std::string>()
                       : "#" + std::to_string(order_.size());
  // A call recorded at item.started stops here at item.completed, so its ToolCall step is emitted
  // once.
  if (calls_.contains(id)) return id;
  // The held text came before this call, so it has to reach the sink first.
  flush_pending();
  const Json& type = member(item, "type");
  std::string tool;
  Json input;
  if (is_text(type, "command_execution")) {
    tool = "bash";
    input = Json{{"command", member(item, "command")}};
  } else if (is_text(type, "mcp_tool_call")) {
    const Json& name = member(item, "tool");
    const Json& server = member(item, "server");
    // Tool "search" on server "docs" becomes "search__docs"; with neither name given the result is
    // "tool__mcp".
    tool = (name.is_string() ? name.get<std::string>() : std::string("tool")) + "__" +
           (server.is_string() ? server.get<std::string>() : std::string("mcp"));
    input = member(item, "arguments");
  } else if (is_text(type, "file_change")) {
    tool = "edit_file";
    input = Json{{"changes", member(item, "changes")}};
  } else {
    tool = "web_search";
    input = Json{{"query", member(item, "query")}};
  }
  calls_[id] = Call{tool, compact(input), std::nullopt, false};
  order_.push_back(id);
  sink_.emit(steps::ToolCall{tool, input, GateDecision::allow});
  return id;
}

void Transcript::completed_tool(const Json& item) {
  // For a file change or web search this is where the call is first recorded, since item.started
  // passes those over. Either way the ToolCall step precedes the ToolResult.
  const std::string id = call(item);
  Call& recorded = calls_[id];
  const Json& status = member(item, "status");
  const bool declined = is_text(status, "declined");
  const bool completed = is_text(status, "completed");
  const Json& type = member(item, "type");
  bool ok = false;
  std::string seen;
  if (is_text(type, "command_execution")) {
    const Json& code = member(item, "exit_code");
    // Both signs are required: a completed status with a missing or non-integer exit code still
    // counts as a failure.
    ok = completed && code.is_number_integer() && code.get<std::int64_t>() == 0;
    const Json& out = member(item, "aggregated_output");
    if (out.is_string()) seen = clip(out.get_ref<const std::string&>());
  } else if (is_text(type, "mcp_tool_call")) {
    const Json& error = member(item, "error");
    ok = completed && error.is_null();
    const Json& message = member(error, "message");
    // An error message takes the place of the result's content.
    seen = message.is_string() ? clip(message.get_ref<const std::string&>())
                               : observation(member(member(item, "result"), "content"));
  } else if (is_text(type, "file_change")) {
    ok = completed;
    std::string joined;
    for (const std::string& line : outcome_of(item)) {
      if (!joined.empty()) joined += '\n';
      joined += line;
      // Stops once there is more than the clip limit, so a very long change list is not joined in
      // full only to be cut.
      if (joined.size() > kClipBytes) break;
    }
    seen = clip(joined);
  } else {
    // Looser than the other kinds: a search with no status counts as successful, because only
    // "declined" and "failed" rule it out.
    ok = !declined && !is_text(status, "failed");
  }
  recorded.ok = ok;
  audit(audit_log_, recorded, declined, declined ? kDeclinedNote : kRanNote, kEngineName);
  sink_.emit(steps::ToolResult{recorded.tool, ok, std::move(seen)});
}

void Transcript::handle(const Json& event) {
  const Json& type_value = member(event, "type");
  if (!type_value.is_string()) return;
  const std::string& type = type_value.get_ref<const std::string&>();
  if (type == "thread.started") {
    const Json& thread = member(event, "thread_id");
    session_id_ = thread.is_string() ? std::optional<std::string>(thread.get<std::string>()) : std::nullopt;
    sink_.emit(steps::Routed{"codex", "codex"});
  } else if (type == "item.started") {
    const Json& item = member(event, "item");
    const Json& kind = member(item, "type");
    // Only these two kinds appear as calls when they start; file changes and searches wait for
    // completion.
    if (is_text(kind, "command_execution") || is_text(kind, "mcp_tool_call")) call(item);
  } else if (type == "item.completed") {
    const Json& item = member(event, "item");
    const Json& kind = member(item, "type");
    if (is_text(kind, "agent_message")) {
      const Json& text = member(item, "text");
      // A blank message returns before the flush, so it cannot displace real text that may still
      // be the final answer.
      if (!text.is_string() || text::trim_unicode_whitespace(text.get_ref<const std::string&>()).empty()) return;
      flush_pending();
      pending_ = text.get<std::string>();
    } else if (is_text(kind, "command_execution") || is_text(kind, "mcp_tool_call") || is_text(kind, "file_change") ||
               is_text(kind, "web_search")) {
      completed_tool(item);
    }
  } else if (type == "turn.completed") {
    // The latest turn event wins: a completed turn wipes an earlier failure, and a later failure
    // overrides a completion.
    turn_ = Turn::completed;
    failed_text_.clear();
  } else if (type == "turn.failed") {
    turn_ = Turn::failed;
    failed_text_ = said(member(member(event, "error"), "message"));
  } else if (type == "error") {
    std::string text = said(member(event, "message"));
    // An error event leaves the turn state alone, so a turn that completes afterwards still ends
    // as a success. An empty message discards the earlier one.
    if (text.empty()) error_text_.reset();
    else error_text_ = std::move(text);
  }
}

SessionResult Transcript::end(const DriveEnd& how) {
  // Calls that started but never completed still get their audit row, in the order they were first
  // seen.
  for (const std::string& id : order_) {
    Call& recorded = calls_[id];
    if (!recorded.audited) audit(audit_log_, recorded, false, kRanNote, kEngineName);
  }
  SessionResult result;
  // Counts distinct tool calls, not emitted steps, and is capped before narrowing so it cannot
  // wrap.
  result.steps_taken = static_cast<std::uint32_t>(
      std::min<std::size_t>(order_.size(), std::numeric_limits<std::uint32_t>::max()));
  NativeOutcome native{AgentEngine::codex, session_id_, false};
  // Tested before the signal, so a turn that completed keeps its answer even if the process was
  // then signalled. Without held text the final answer stays unset.
  if (turn_ == Turn::completed) {
    if (pending_) {
      sink_.emit(steps::Final{*pending_});
      result.final_answer = std::move(*pending_);
      pending_.reset();
    }
    result.stop_reason = StopReason::completed;
  } else if (turn_ == Turn::none && how.signalled) {
    // Reached only when no turn completed or failed; a failed turn is reported as an error even
    // after a signal.
    flush_pending();
    result.stop_reason = StopReason::cancelled;
  } else {
    // The failed turn's message comes first, then the last error event, and only without either
    // the exit status and standard error text.
    std::string failure = turn_ == Turn::failed ? failed_text_
                          : error_text_         ? *error_text_
                                                : died(kEngineName, exit_code_of(how.exit), how.stderr_text);
    // The phrases are lower case, so "You've HIT your usage limit" matches too. A usage limit is
    // also chosen ahead of "401 Unauthorized" when the text holds both.
    const std::string lower = text::ascii_lower(failure);
    for (std::string_view phrase : kUsagePhrases)
      if (lower.find(phrase) != std::string::npos) native.usage_limit = true;
    // Sent before the error so that the last thing the agent said keeps its place, as thinking and
    // not as an answer.
    flush_pending();
    std::string message;
    // The program's own words reach the member only masked.
    if (native.usage_limit) message = std::string(kUsageLimitLead) + " " + cli_output::sanitize_cli_text(failure);
    else if (failure.find("401 Unauthorized") != std::string::npos) message = std::string(kNotSignedIn);
    else if (auto said = cli_output::api_error_sentence("openai-codex", failure)) message = std::move(*said);
    else if (!failure.empty()) message = cli_output::sanitize_cli_text(failure);
    else message = std::string(kStoppedOnError);
    message = clip(message);
    sink_.emit(steps::Error{message});
    result.stop_reason = StopReason::model_error;
    result.stop_detail = std::move(message);
  }
  result.native = std::move(native);
  return result;
}

}  // namespace velmoria::agent::engines::codex
