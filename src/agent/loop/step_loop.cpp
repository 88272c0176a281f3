/*
 * Runs one agent task to its end: it asks the model, acts on the reply and adds the outcome to a
 * scratchpad from which the next prompt is written. A tool call passes the repeat check, the
 * client-read limit, the policy gate and, where the gate asks, the member's consent before it
 * runs. A final answer passes a check for calls that never ran and, at most once, a lookup in
 * memory. The turns share their state in one object that serves a single run. A refused call
 * normally becomes a scratchpad entry the model can react to; a returned result ends the run.
 */
#include "agent/loop/step_loop.h"

#include <fmt/format.h>

#include <array>
#include <set>

#include "agent/loop/bounded.h"
#include "agent/loop/context.h"
#include "agent/loop/final_checks.h"
#include "agent/loop/prompt.h"
#include "agent/loop/protocol.h"
#include "agent/loop/shown_text.h"
#include "agent_grants/grant_store.h"
#include "core/call_cancel.h"
#include "core/text/unicode_text.h"

namespace velmoria::agent {

namespace {

// The only tools that may still run once client_read_ is set; act() refuses any other name before
// it looks at the gate.
constexpr std::array<std::string_view, 5> kClientReadTools = {"crm_read", "client_email", "client_calls",
                                                             "client_whatsapp", "crm_coaching_note_save"};
// An earlier entry from one of these tools marks the run as a client read from its start. This
// list is narrower than the one above: a prior crm_read or saved note does not set the mark.
constexpr std::array<std::string_view, 3> kClientConversationTools = {"client_email", "client_calls",
                                                                     "client_whatsapp"};
constexpr std::string_view kWithheldInput = "(withheld after a client read)";
constexpr std::string_view kClientReadRefusal =
    "Not run: after reading a client's conversation, this run only reads the CRM and saves coaching notes.";
constexpr std::string_view kRepeatNotRun =
    "Not run: this exact call did not get through the last 2 times, so the agent was asked to try something else.";
constexpr std::string_view kStuckNotRun =
    "Not run: this exact call was sent again after the agent was asked to try something else, so the run was "
    "stopped.";

// Bits of mask_, which gathers how the tries of one repeated call ended. Both set (3) means some
// failed and some were blocked; none set means they were turned away without either, as the
// client-read refusal does.
constexpr std::uint8_t kFailed = 1;
constexpr std::uint8_t kBlocked = 2;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

// Picks the sentence the member sees when a run is stopped for repeating itself. The recall
// reasons count only when the mask is exactly kFailed: a single blocked try among them leads to
// the general sentence at the end. A reason code not listed here falls through to the plain "kept
// failing" text.
std::string stuck_sentence(std::string_view tool, std::uint8_t mask, const RecallReasonStreak& streak) {
  if (mask == kFailed && tool == "recall") {
    if (const auto reason = streak.same_reason()) {
      if (*reason == "synthesis_unavailable") return run::recall_stuck_sentence(tool);
      auto with = [&](std::string_view middle) {
        return fmt::format(
            "The agent got stuck: it kept calling `{}`. {} It was stopped there instead of spending the rest of the "
            "run repeating itself.",
            tool, middle);
      };
      if (*reason == "injection_detected") return with("A safety check stopped this question. Try rewording it in plain language.");
      if (*reason == "safety_scan_unavailable")
        return with(
            "Your brain could not complete its safety check, so it stopped before producing an answer. This is a "
            "temporary service problem, not a judgment about your question.");
      if (*reason == "inference_key_required")
        return "The agent got stuck: it kept calling `recall`. This workspace has no API key yet, and the read needs "
               "one. It was stopped there instead of spending the rest of the run repeating itself.";
    }
  }
  if (mask == kFailed)
    return fmt::format(
        "The agent got stuck: it kept calling `{}` the same way and it kept failing. It was stopped there instead of "
        "spending the rest of the run repeating itself.",
        tool);
  if (mask == kBlocked)
    return fmt::format(
        "The agent kept calling `{}` the same way and it was blocked by policy each time it was checked, so the run "
        "was stopped.",
        tool);
  return fmt::format(
      "The agent got stuck: it kept calling `{}` the same way and none of those calls got through. It was stopped "
      "there instead of spending the rest of the run repeating itself.",
      tool);
}

std::string_view repeat_outcome(std::uint8_t mask) {
  switch (mask) {
    case kFailed: return "it failed each time";
    case kBlocked: return "it was blocked by policy each time";
    default: return "none of those calls got through";
  }
}

// Identifies a call by its name and its exact input text. The byte 0xFF cannot occur in valid
// UTF-8, so it marks where the name ends: "ab" with "c" and "a" with "bc" give different keys. The
// hash is compared only within one run, so it need not be the same in another process.
std::uint64_t fingerprint(std::string_view tool, std::string_view input) {
  std::string key;
  key.reserve(tool.size() + input.size() + 2);
  key += tool;
  key += '\xff';
  key += input;
  key += '\xff';
  return std::hash<std::string>{}(key);
}

class Loop {
 public:
  explicit Loop(LoopRun run) : run_(std::move(run)) {}

  // Drives the turns. Only a handled tool call raises steps_; the turns that do not count are each
  // bounded by a flag instead: malformed_ for a format request, retrieve_checked_ for the memory
  // check, argument_retry_used_ for a rejected argument. A new path that continues without
  // counting needs such a bound too, or the loop may not end.
  AgentRunResult go() {
    system_ = prompt::system_prompt(run_.registry.catalogue_lines(), run_.registry.skills_block,
                                    run_.registry.operating_rules_block, run_.registry.carries_server_text());
    // Task and system prompt stay the same for the whole run, so their cost is worked out once and
    // given to every compaction; only the scratchpad can shrink.
    fixed_cost_ = context::fixed_cost(run_.task, system_);
    pad_ = std::move(run_.prior);
    client_read_ = run_.registry.carries_client_read;
    // Restores the client-read limit when a run continues an earlier one: what was read then is
    // still in the scratchpad, so its restrictions must hold from the first turn.
    for (const auto& entry : pad_)
      if (entry.source == ObservationSource::Tool && one_of(kClientConversationTools, entry.tool)) client_read_ = true;
    if (run_.max_steps == 0) return stop(StopReason::max_steps, 0);

    while (steps_ < run_.max_steps) {
      if (cancelled()) return stop(StopReason::cancelled, steps_, pending_final_);
      // The member's messages sent during the run join the scratchpad before compaction, so they
      // are counted against the budget and reach the very next model call.
      if (run_.drain_steers)
        for (auto& text : run_.drain_steers()) pad_.push_back({"steer", "", std::move(text), ObservationSource::User});
      if (const auto budget = run_.model.context_budget_tokens()) {
        const auto report = context::compact(pad_, *budget, fixed_cost_);
        if (report.report()) emit(steps::Compacted{report.dropped, report.still_over_budget});
      }
      auto reply = [&] {
        // Stop reaches the call in flight: its transfer or program gives up, not only the next turn.
        const CallCancelScope stop_reaches_the_call(run_.is_cancelled);
        return run_.model.complete(system_, user_prompt_.render(run_.task, pad_));
      }();
      if (!reply) {
        // Stop makes the call in flight give up, which comes back as an error; asking here first
        // keeps it from being reported as a model failure.
        if (cancelled()) return stop(StopReason::cancelled, steps_, pending_final_);
        emit(steps::Error{reply.error()});
        return stop(StopReason::model_error, steps_, pending_final_, reply.error());
      }
      // Once a fallback has answered, the whole run is marked, even if later turns do not use one.
      used_fallback_ = used_fallback_ || reply->used_fallback;
      if (cancelled()) return stop(StopReason::cancelled, steps_, pending_final_);
      if (reply->model && reply->provider) emit(steps::Routed{*reply->model, *reply->provider});
      // The family that answered says which template's looser call shapes its reply is read for.
      family_ = final_checks::family_of(reply->model.value_or(""));

      auto parsed = protocol::parse_reply(reply->text);
      // A reply cut at the output limit is never an answer; only a call it completed may run.
      if (reply->finish_reason && protocol::cut_at_length_limit(*reply->finish_reason) &&
          !(parsed && std::holds_alternative<ActionReply>(parsed->body))) {
        const std::string detail(prompt::kCutAtLimitStop);
        emit(steps::Error{detail});
        return stop(StopReason::model_error, steps_, pending_final_, detail);
      }
      if (!parsed) {
        // The first unreadable reply gets a request for the json block and costs no step. The flag
        // is cleared when a tool call has been handled or a memory check adds entries, so a later
        // slip gets its own request.
        if (!malformed_) {
          nudge(reply->text);
          continue;
        }
        // Asked once for a block, the model still answers in words only (an explanation, a
        // refusal): those words are its answer to the member, checked like any final answer.
        const std::string_view words = text::trim_unicode_whitespace(reply->text);
        if (parsed.error().kind == ProtocolError::Kind::NoJsonBlock && !words.empty()) {
          // Nothing but a call in another format, once more: it asked for a tool, not the member.
          if (const auto called = reading([&] { return final_checks::bare_call(words, run_.registry.names()); }))
            return refuse_call(*called);
          if (auto done = on_final(std::string(words), false)) return *done;
          continue;
        }
        const std::string detail(prompt::kUnreadableStop);
        emit(steps::Error{detail});
        return stop(StopReason::model_error, steps_, pending_final_, detail);
      }
      // After a client read the thought may repeat what the client said, so only an ellipsis is
      // shown.
      if (parsed->thought) emit(steps::Thinking{client_read_ ? std::string("…") : *parsed->thought});

      if (auto* final_reply = std::get_if<FinalReply>(&parsed->body)) {
        // A final text of nothing but call markup is a call in another format, as a raw reply is:
        // asked once for the block, then stopped.
        if (const auto called =
                reading([&] { return final_checks::bare_call(final_reply->answer, run_.registry.names()); })) {
          if (malformed_) return refuse_call(*called);
          nudge(final_reply->answer);
          continue;
        }
        // The whole reply is read, not only the field taken: a call in the thought, or written
        // beside the block, ran no more than one in the answer.
        const std::string around = protocol::around_block(reply->text, *parsed);
        const std::string_view thought = parsed->thought ? std::string_view(*parsed->thought) : std::string_view();
        if (auto done = on_final(final_reply->answer, final_reply->needs_fact, {thought, around})) return *done;
        continue;  // a memory check added entries; no step counted
      }
      // The body is a call when it is not a final answer; std::get would throw on any other kind
      // of reply.
      auto& action = std::get<ActionReply>(parsed->body);
      const Handled handled = act(action.tool, action.input);
      if (handled.stop) return *handled.stop;
      malformed_ = false;
      // The limit is tested right after the call, so with max_steps at 1 the first call runs and
      // the run ends before the model sees its result. A question held back by the memory check is
      // then still given to the member through pending_final_.
      if (handled.counted && ++steps_ >= run_.max_steps) return stop(StopReason::max_steps, steps_, pending_final_);
    }
    return stop(StopReason::max_steps, steps_, pending_final_);
  }

 private:
  // What a handled call means for the loop: whether it uses up a step, and the result to return if
  // the run ends with it. The default, counted and no stop, is the usual refusal or finished call.
  struct Handled {
    bool counted = true;
    std::optional<AgentRunResult> stop;
  };

  bool cancelled() const { return run_.is_cancelled && run_.is_cancelled(); }

  // A reading of the reply, which Stop reaches in the middle (shown_text.h): it gives up, and the
  // caller's next look at cancelled() ends the run.
  template <typename Read>
  std::invoke_result_t<Read> reading(Read&& read) {
    // The scope keeps a pointer to the check, not a copy, so it is given the one held in run_,
    // which outlives the reading.
    const shown_text::StopScope stop_reaches_the_reading(run_.is_cancelled);
    return read();
  }

  // The one request for a json block after a reply the loop could not take; the reply's tag pairs
  // are kept for the final-answer check.
  void nudge(std::string_view unreadable) {
    // Set before the tags are read, so that the next unreadable reply is not asked about again.
    // The tags replace those of an earlier reply; they are not added up.
    malformed_ = true;
    unreadable_tags_ = reading([&] { return final_checks::call_tags(unreadable, run_.registry.names()); });
    pad_.push_back({std::string(prompt::kFormatLabel), "", clamp_observation(prompt::kFormatNudge),
                    ObservationSource::Tool});
  }
  void emit(AgentStep step) { run_.sink.emit(step); }

  // Every end of the run but a source error is built here, so the fallback mark is never
  // forgotten. Callers pass pending_final_ where a question held back earlier should still reach
  // the member, and leave it out where it must not.
  AgentRunResult stop(StopReason reason, std::uint32_t steps, std::optional<std::string> final_answer = std::nullopt,
                  std::optional<std::string> detail = std::nullopt) const {
    AgentRunResult result;
    result.final_answer = std::move(final_answer);
    result.steps_taken = steps;
    result.stop_reason = reason;
    result.stop_detail = std::move(detail);
    result.used_fallback = used_fallback_;
    return result;
  }
  AgentRunResult source_error(std::uint32_t steps) const { return run::source_error(steps, used_fallback_); }

  // Hands back the logger's error instead of acting on it. Refusals ignore it, since nothing ran;
  // run_tool() must not ignore it for a call that can change something.
  Expected<void, std::string> audit(std::string tool, std::string input, GateDecision decision, std::optional<bool> ok,
                                    std::optional<std::string> reason, std::optional<HardBlockClass> trust,
                                    bool confirmed = false) {
    return run_.logger.log(ActionRecord{std::move(reason), trust, std::move(tool), std::move(input), decision, ok,
                                        confirmed});
  }

  // Leaves the refusal for the model to read under the call it made; the prefix tells it apart
  // from a tool's own output.
  void blocked_entry(const std::string& tool, const std::string& input, std::string_view reason) {
    pad_.push_back({tool, input, clamp_observation("BLOCKED: " + std::string(reason)), ObservationSource::Tool});
  }

  // Takes one call through its checks in a fixed order: repeat, client-read limit, unknown tool,
  // gate, consent, then the tool itself. Each refusal writes an audit row, emits a step for the
  // sink and adds a scratchpad entry, so the record, the member and the model all learn of it. The
  // repeat check comes first so that refused calls count as tries as well.
  Handled act(const std::string& tool_name, const Json& input) {
    const std::string input_text = run::compact(input);
    const ToolHandle tool = run_.registry.get(tool_name);
    // After a client read, the arguments and a made-up tool name are text the model wrote with the
    // conversation in view, so the audit log gets fixed phrases in their place. The scratchpad
    // still receives the real ones.
    const std::string audit_tool = client_read_ && !tool ? "(a tool this run does not have)" : tool_name;
    const std::string audit_input = client_read_ ? std::string(kWithheldInput) : input_text;

    const std::uint64_t print = fingerprint(tool_name, input_text);
    // Counts the same call sent in a row. Tries 1 and 2 go on to the checks, try 3 is answered
    // with advice and not run, and try 4 stops the run. A different call starts again at 1, and so
    // does the same call after it succeeded or the member declined it, because both set the count
    // to 0.
    if (last_print_ == print && repeat_count_ != 0) {
      ++repeat_count_;
      if (repeat_count_ > 3) {
        (void)audit(audit_tool, audit_input, GateDecision::deny, false, std::string(kStuckNotRun), std::nullopt);
        const std::string sentence = stuck_sentence(tool_name, mask_, streak_);
        emit(steps::Error{sentence});
        return {true, stop(StopReason::stuck, steps_ + 1, pending_final_, sentence)};
      }
      if (repeat_count_ == 3) {
        // The model is told how the two earlier tries ended, so it can change its approach. This
        // answer still counts as a step.
        const std::string observation = fmt::format(
            "Nothing ran, so there is no new result. This `{}` call was not run because the last {} times it was "
            "tried with these exact arguments, {}. Do not repeat it unchanged: try a different approach, or give your "
            "final answer and say what you could not do.",
            tool_name, 2, repeat_outcome(mask_));
        (void)audit(audit_tool, audit_input, GateDecision::deny, false, std::string(kRepeatNotRun), std::nullopt);
        emit(steps::ToolResult{tool_name, false, std::string(kRepeatNotRun)});
        pad_.push_back({tool_name, input_text, clamp_observation(observation), ObservationSource::Tool});
        return {};
      }
    } else {
      // A new call starts with an empty record; a mask or reasons left from another call would
      // give the stuck sentence the wrong cause.
      last_print_ = print;
      repeat_count_ = 1;
      mask_ = 0;
      streak_.reset();
    }

    if (client_read_ && !one_of(kClientReadTools, tool_name)) {
      (void)audit(audit_tool, std::string(kWithheldInput), GateDecision::deny, false, std::string(kClientReadRefusal),
                  std::nullopt);
      emit(steps::ToolResult{tool_name, false, std::string(kClientReadRefusal)});
      blocked_entry(tool_name, input_text, kClientReadRefusal);
      return {};
    }

    // An unknown name counts as a failed try. Folding in an empty reason records that this failure
    // had none, so the streak does not pass over it.
    if (!tool) {
      mask_ |= kFailed;
      streak_.fold(std::nullopt);
      const std::string answer = run_.registry.unknown_tool_observation(tool_name);
      (void)audit(audit_tool, audit_input, GateDecision::deny, false, answer, std::nullopt);
      emit(steps::ToolResult{tool_name, false, answer});
      pad_.push_back({tool_name, input_text, clamp_observation(answer), ObservationSource::Tool});
      return {};
    }

    const ToolSpec spec = tool->spec();
    // The gate judges by the tool's own risk and the actual input, and the ruling is emitted
    // before any consent question or run.
    const GateRuling ruling = run_.gate.decide(tool_name, spec.risk, input);
    emit(steps::ToolCall{tool_name, input, ruling.decision});

    std::optional<std::string> note;
    bool confirmed = false;
    if (ruling.decision == GateDecision::needs_consent) {
      auto answer = ask_consent(*tool, tool_name, spec.risk, input, ruling, audit_tool, audit_input);
      if (answer.stop) return {true, std::move(answer.stop)};
      if (!answer.approved) {
        (void)audit(audit_tool, audit_input, GateDecision::deny, false, answer.text, ruling.trust_class);
        emit(steps::Blocked{tool_name, answer.text});
        blocked_entry(tool_name, input_text, answer.text);
        repeat_count_ = 0;  // the member's decision ends any repeat streak
        return {};
      }
      note = answer.text;
      confirmed = true;
    } else if (ruling.decision == GateDecision::deny) {
      mask_ |= kBlocked;
      const std::string reason = ruling.reason.value_or(fmt::format("`{}` is disabled by this run's policy.", tool_name));
      (void)audit(audit_tool, audit_input, GateDecision::deny, false, reason, ruling.trust_class);
      emit(steps::Blocked{tool_name, reason});
      blocked_entry(tool_name, input_text, reason);
      return {};
    }
    // The member's approval note takes the place of the gate's reason in the audit row; without a
    // consent question the gate's own reason stays.
    return run_tool(*tool, tool_name, spec.risk, input, input_text, audit_tool, audit_input,
                    note ? note : ruling.reason, ruling.trust_class, confirmed);
  }

  // How a consent question ended. When `stop` is set the run ends and the other two fields no
  // longer matter.
  struct ConsentResult {
    bool approved = false;
    std::string text;  // the approval note or the refusal
    std::optional<AgentRunResult> stop;
  };
  static ConsentResult approve(std::string note) { return {true, std::move(note), std::nullopt}; }
  static ConsentResult refuse(std::string reason) { return {false, std::move(reason), std::nullopt}; }

  // Gets the member's decision on a call the gate would not allow by itself. An approval given for
  // the run is looked up first, then the consent channel is asked; afterwards a Stop, or a staged
  // message that changed, can still overturn a yes. An empty answer counts as a refusal.
  ConsentResult ask_consent(const Tool& tool, const std::string& tool_name, ToolRisk risk, const Json& input,
                            const GateRuling& ruling, const std::string& audit_tool, const std::string& audit_input) {
    ConsentRequest request;
    // The counter rises even for a request answered by an earlier approval, so the fallback ids,
    // "consent-1", "consent-2" and on, stay unique within the run.
    ++consent_counter_;
    request.request_id =
        run_.consent_request_id ? run_.consent_request_id() : fmt::format("consent-{}", consent_counter_);
    request.tool = tool_name;
    request.input = input;
    request.consent_key = consent_key(tool_name, input, risk);
    request.reason = ruling.reason.value_or(fmt::format("`{}` needs your approval before it can run.", tool_name));
    request.send = tool.sends(input);
    // The message as it stands before the question is kept, to be compared with what would be sent
    // once the member has answered.
    if (request.send) request.staged = tool.staged_message(input);
    auto announce = [&] { emit(request); };

    ConsentResult result;
    // A sending call never takes this way: each message needs its own yes. For other calls the
    // request is still emitted, so the sink sees that the call needed consent and how it was
    // covered.
    if (!request.send && approved_for_run_.contains(request.consent_key)) {
      announce();
      result = approve(fmt::format("allowed: the user had already approved `{}` for this run.", request.consent_key));
    } else {
      const auto answer = run_.consent ? run_.consent(request, announce) : no_consent_channel(request, announce);
      if (!answer) {
        result.text = fmt::format("refused: no answer was given for `{}`.", tool_name);
      } else if (*answer == ConsentAnswer::allow_once) {
        result = approve(fmt::format("allowed: the user approved this one call to `{}`.", tool_name));
      } else if (*answer == ConsentAnswer::allow_for_run && request.send) {
        result.text = fmt::format(
            "refused: `{}` sends a message, and each message is approved on its own, so \"allow for this run\" does "
            "not apply.",
            tool_name);
      } else if (*answer == ConsentAnswer::allow_for_run) {
        approved_for_run_.insert(request.consent_key);
        result = approve(fmt::format("allowed: the user approved `{}` for the rest of this run.", request.consent_key));
      } else {
        result.text = fmt::format("refused: the user declined `{}`.", tool_name);
      }
    }
    // The question may have stood open for long, so Stop is looked at again before the answer is
    // used. It outweighs an approval: the call is logged as denied and the run ends.
    if (cancelled()) {
      const std::string reason = fmt::format("refused: the run was cancelled before `{}` could run.", tool_name);
      (void)audit(audit_tool, audit_input, GateDecision::deny, false, reason, ruling.trust_class);
      emit(steps::Blocked{tool_name, reason});
      result.stop = stop(StopReason::cancelled, steps_ + 1, pending_final_);
      return result;
    }
    // The staged message is fetched again after the yes. If it differs from the one the request
    // carried, or is gone, the approval was for something else and becomes a refusal.
    if (result.approved && request.staged && tool.staged_message(input) != request.staged) {
      result = refuse(fmt::format("refused: the user chose Send, but the staged message `{}` would send changed or its hold "
                            "ended while the card was open, so it was not sent.",
                            tool_name));
    }
    return result;
  }

  // Runs an allowed call and sorts its outcome. The two kinds of risk are logged differently: a
  // call that can change something is logged before it runs, with no outcome yet, and is dropped
  // if that row fails; a read is logged afterwards with its outcome, and a failed row is only
  // reported.
  Handled run_tool(const Tool& tool, const std::string& tool_name, ToolRisk risk, const Json& input,
                   const std::string& input_text, const std::string& audit_tool, const std::string& audit_input,
                   std::optional<std::string> reason, std::optional<HardBlockClass> trust, bool confirmed) {
    if (risk != ToolRisk::ReadOnly) {
      // A privileged call never runs without its row.
      if (auto row = audit(audit_tool, audit_input, GateDecision::allow, std::nullopt, reason, trust, confirmed); !row) {
        mask_ |= kFailed;
        const std::string refusal = fmt::format(
            "`{}`'s audit row could not be recorded before it ran ({}), so it was not run. A privileged action is never "
            "executed without a durable audit record.",
            tool_name, row.error());
        emit(steps::Blocked{tool_name, refusal});
        blocked_entry(tool_name, input_text, refusal);
        return {};
      }
    }
    auto result = tool.run_detailed(input, ToolContext::of(run_.workspace));
    // The first rejected argument in a run is free: the model gets the tool's message and the turn
    // costs no step. It still counts as a failed try, so sending the same arguments again moves
    // towards the repeat limit. Later rejections are handled like other errors below.
    if (!result && result.error().kind == ToolErrorKind::BadInput && !argument_retry_used_) {
      argument_retry_used_ = true;
      mask_ |= kFailed;
      streak_.fold(std::nullopt);
      pad_.push_back({tool_name, input_text,
                      clamp_observation(fmt::format(
                          "`{}` rejected an argument: {}. Retry the same tool call with the corrected type.", tool_name,
                          result.error().message)),
                      ObservationSource::Tool});
      return {false, std::nullopt};
    }
    if (risk == ToolRisk::ReadOnly) {
      ActionRecord row{reason, trust, audit_tool, audit_input, GateDecision::allow, result.has_value(), confirmed, true};
      if (auto written = run_.logger.log(row); !written) log_read_only_failure(tool_name, written.error());
    }
    std::string observation;
    std::optional<std::string> member_text;
    if (result) {
      observation = result->text;
      member_text = result->member_text;
      // A tool can return normally and still report an error in its result; only a result without
      // that mark ends the repeat streak.
      if (!result->is_error) {
        repeat_count_ = 0;
      } else {
        mask_ |= kFailed;
        if (risk == ToolRisk::ReadOnly) streak_.fold(result->reason_code);
      }
    } else {
      mask_ |= kFailed;
      if (risk == ToolRisk::ReadOnly) streak_.fold(std::nullopt);
      observation = "ERROR: " + result.error().display();
    }
    // When the tool supplies a separate text for the member, the sink gets that one while the
    // model gets the full observation through the scratchpad.
    emit(steps::ToolResult{tool_name, result.has_value(), member_text.value_or(observation)});
    // A separate member text is taken as the sign that client content was read. From here on act()
    // narrows the tools, and the mark is never taken back during the run.
    if (member_text) client_read_ = true;
    // Without context it must have, the tool cannot be worked around, so the run ends instead of
    // letting the model answer from nothing.
    if (!result && result.error().kind == ToolErrorKind::RequiredContext) return {true, source_error(steps_ + 1)};
    pad_.push_back({tool_name, input_text, clamp_observation(observation), ObservationSource::Tool});
    return {};
  }

  // A final answer: refused when it describes a tool call that never ran (a tool's tag fence, a
  // call block of a known shape naming a tool of the run, or a tag fence of the last unreadable
  // reply that is no HTML element), checked against memory when it asks the member for a fact,
  // else accepted.
  std::optional<AgentRunResult> on_final(const std::string& text, bool needs_fact,
                                        std::initializer_list<std::string_view> beside = {}) {
    // A Stop pressed while a long reply was read ends the run before the answer is taken.
    if (cancelled()) return stop(StopReason::cancelled, steps_, pending_final_);
    const std::vector<std::string> tools = run_.registry.names();
    // A tool of the run named in a fence or in call markup comes first; a tag of the last unreadable
    // reply ("function_calls" around such markup) only when no tool is named.
    auto call_in = [&](std::string_view part, bool bare) {
      // The order decides which name is reported: a fence naming a tool of the run, then markup in
      // the answering family's shapes, then a tag of the unreadable reply. The bare form is tried
      // last, and only where the caller asks.
      std::optional<std::string> fenced = final_checks::fenced_name(part, tools, {});
      if (!fenced) fenced = final_checks::markup_call(part, tools, family_);
      if (!fenced) fenced = final_checks::fenced_name(part, {}, unreadable_tags_);
      if (!fenced && bare) fenced = final_checks::bare_call(part, tools);
      return fenced;
    };
    // The bare form is not asked for here because go() has already tried it on this text; the
    // thought and the words around the block have not been through it.
    std::optional<std::string> fenced = reading([&] { return call_in(text, false); });
    for (std::string_view part : beside)
      if (!fenced && !cancelled() && !text::trim_unicode_whitespace(part).empty())
        fenced = reading([&] { return call_in(part, true); });
    // Stop during the reading abandons it: nothing it found, or did not find, is taken.
    if (cancelled()) return stop(StopReason::cancelled, steps_, pending_final_);
    if (fenced) return refuse_call(*fenced);
    const ToolHandle recall = run_.registry.get("recall");
    // A question to the member is first put to memory, unless that was done before, a client's
    // conversation was read, or the run has no recall tool.
    if (needs_fact && !retrieve_checked_ && !client_read_ && recall) {
      if (auto outcome = check_memory(recall, text)) return outcome;
      if (retrieve_checked_) return std::nullopt;  // entries added: next turn
    }
    emit(steps::Final{text});
    // The answer itself counts as a step: two tool calls and then an answer report 3.
    return stop(StopReason::completed, steps_ + 1, text);
  }

  // The end of a run whose answer describes a call of `tool` that never ran.
  AgentRunResult refuse_call(const std::string& tool) {
    emit(steps::Error{fmt::format("refused a final answer describing a `{}` call that never ran (the model emitted an "
                                  "unparsed tool fence instead of a json block)",
                                  tool)});
    return stop(StopReason::model_error, steps_, std::nullopt,
                fmt::format("I could not run the `{}` tool, so I have no results to report. Nothing was searched and "
                            "nothing was found — this is not an empty answer from your brain. Please try again.",
                            tool));
  }

  // Retrieve-before-ask. Nothing: the answer is accepted, or entries were added (retrieve_checked_).
  std::optional<AgentRunResult> check_memory(const ToolHandle& recall, const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    Json input = Json::object();
    input["query"] = text;
    const std::string input_text = run::compact(input);
    const GateRuling ruling = run_.gate.decide("recall", ToolRisk::ReadOnly, input);
    emit(steps::ToolCall{"recall", input, ruling.decision});
    const bool requires_context = recall->requires_context();

    bool read = false;
    std::string observation;
    std::optional<UnreadReason> unread;
    std::optional<RecallDetail> detail;
    // Anything short of a plain allow counts as denied, including a ruling that needs consent: the
    // member is not asked to approve a check the model did not request.
    if (ruling.decision != GateDecision::allow) {
      observation = fmt::format("ERROR: held by your settings ({})", ruling.reason.value_or("recall not permitted"));
      unread = UnreadReason::denied;
    } else {
      // Two layers of failure come back: the outer one says the bounded run itself gave no result,
      // the inner one is the tool's own error. Both leave `read` false but are reported under
      // different reasons.
      auto bounded = run_tool_bounded(recall, input, run_.workspace, run_.recall_deadline, run_.is_cancelled);
      if (!bounded) {
        observation = "ERROR: the check of your memory " + bounded.error();
        unread = UnreadReason::unavailable;
      } else if (!*bounded) {
        const ToolError& error = bounded->error();
        observation = fmt::format("ERROR: {}({:?})", error.debug_name(), error.message);
        unread = UnreadReason::tool_error;
      } else {
        read = true;
        observation = (*bounded)->text;
        detail = (*bounded)->recall;
      }
    }
    (void)audit("recall", input_text, ruling.decision, read, ruling.reason, ruling.trust_class);
    emit(steps::ToolResult{"recall", read, observation});
    // Ranks a finished lookup: an answer comes first, source context without an answer second, and
    // neither means not answered. Without a finished read it stays unread.
    LookupOutcome outcome = LookupOutcome::unread;
    if (read)
      outcome = detail && detail->answered          ? LookupOutcome::answered
                : detail && detail->source_context ? LookupOutcome::context_ready
                                                   : LookupOutcome::not_answered;
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    emit(steps::RetrieveBeforeAskMeasured{{outcome, unread, static_cast<std::uint64_t>(latency)}});

    // A recall that needs its context must not fail quietly into a question; the run ends as a
    // source error.
    if (!read && requires_context) return source_error(steps_);
    if (!read || outcome == LookupOutcome::not_answered) {
      if (outcome == LookupOutcome::not_answered) emit(steps::RetrieveBeforeAsk{false});
      // The lookup may have ended because of Stop, so that is checked before the question is
      // accepted; the question is still handed over as the final text.
      if (cancelled()) return stop(StopReason::cancelled, steps_, text);
      return std::nullopt;
    }
    std::string_view instruction;
    if (outcome == LookupOutcome::answered) {
      emit(steps::RetrieveBeforeAsk{true});
      instruction = "Answer it from the retrieved sources above instead, and do not ask again.";
    } else {
      instruction =
          "Use the retrieved sources above to answer if they contain the fact; otherwise explain what is missing "
          "before asking.";
    }
    // The sources go in first and the question with its instruction second, because the
    // instruction speaks of the sources "above".
    pad_.push_back(ScratchpadEntry::automatic("retrieve-before-ask", observation));
    pad_.push_back(ScratchpadEntry::automatic("retrieve-before-ask:asked",
                                              fmt::format("You were about to ask the member: {}\n{}", text, instruction)));
    retrieve_checked_ = true;
    // Kept in case the run ends before a new answer: a Stop, the step limit or a model error then
    // still returns the question the model wanted to ask.
    pending_final_ = text;
    malformed_ = false;
    return std::nullopt;
  }

  LoopRun run_;
  std::string system_;
  prompt::UserPromptWriter user_prompt_;
  std::uint64_t fixed_cost_ = 0;
  Scratchpad pad_;
  std::uint32_t steps_ = 0;
  bool client_read_ = false;
  // Consent keys the member allowed for the rest of the run. It lives in this object, so the
  // approvals end with the run.
  std::set<std::string, std::less<>> approved_for_run_;
  std::uint64_t consent_counter_ = 0;
  std::optional<std::uint64_t> last_print_;
  // Zero means no streak is open, even when last_print_ equals the next call.
  std::uint32_t repeat_count_ = 0;
  std::uint8_t mask_ = 0;
  RecallReasonStreak streak_;
  bool used_fallback_ = false;
  bool argument_retry_used_ = false;
  bool malformed_ = false;
  bool retrieve_checked_ = false;
  std::optional<std::string> pending_final_;
  // The tag names that stood for a call in the last unreadable reply.
  std::vector<std::string> unreadable_tags_;
  final_checks::Family family_ = final_checks::Family::unknown;
};

}  // namespace

// go() moves the earlier scratchpad out of the run, so each Loop is built for one call and then
// dropped.
AgentRunResult run_loop_grounded(LoopRun run) { return Loop(std::move(run)).go(); }

// Leaves a trace of a read whose audit row could not be written; the read's result is used all the
// same.
void log_read_only_failure(std::string_view tool, std::string_view error) {
  grants::log_to_stderr_and_app_log(fmt::format("[agent] read-only audit write failed for {} (fail-open): {}", tool, error));
}

namespace run {

// Gives no final answer, only the fixed sentence as detail. The fallback mark is passed in because
// this function has no access to the loop's state.
AgentRunResult source_error(std::uint32_t steps_taken, bool used_fallback) {
  AgentRunResult result;
  result.steps_taken = steps_taken;
  result.stop_reason = StopReason::source_error;
  result.stop_detail = std::string(kSourceErrorSentence);
  result.used_fallback = used_fallback;
  return result;
}

}  // namespace run

}  // namespace velmoria::agent
