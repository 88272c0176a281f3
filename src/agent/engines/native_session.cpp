/*
 * Ends a run that cannot go on, writes audit rows and decides whether a failed continued session
 * is replaced. Held keeps steps back while its optional list is set; judge_resumed reads that
 * state once the session has ended, to tell whether a step other than routed or error ever came.
 */
#include "agent/engines/native_session.h"

#include <fmt/format.h>

#include <cstdio>

#include "agent/loop/cut_reply.h"
#include "telemetry/app_log.h"

namespace velmoria::agent::engines {

SessionResult failed(StepSink& sink, std::string message) {
  sink.emit(steps::Error{message});
  SessionResult result;
  result.stop_reason = StopReason::model_error;
  result.stop_detail = std::move(message);
  return result;
}

void audit(CallAuditLog& log, Call& call, bool refused, std::string_view note, std::string_view engine_name) {
  call.audited = true;
  auto error = log.log(NativeCallRow{std::string(note), call.tool, call.input, refused, call.ok});
  if (!error) return;
  const std::string line =
      fmt::format("[VMA-5580] audit row for a {} {} call was not written: {}", engine_name, call.tool, *error);
  std::fprintf(stderr, "%s\n", line.c_str());
  telemetry::append_to_app_log(line);
}

void Held::emit(const AgentStep& step) {
  std::lock_guard lock(mutex_);
  // Routed, error, then another kind: the third sends all three on in order. The lock is held
  // during the inner emit to keep that order between threads, so the inner sink must not call back
  // into this object.
  if (held_) {
    if (std::holds_alternative<steps::Routed>(step) || std::holds_alternative<steps::Error>(step)) {
      held_->push_back(step);
      return;
    }
    for (const AgentStep& earlier : *held_) inner_.emit(earlier);
    held_.reset();
  }
  inner_.emit(step);
}

bool Held::holding() const {
  std::lock_guard lock(mutex_);
  return held_.has_value();
}

void Held::release() {
  std::lock_guard lock(mutex_);
  if (!held_) return;
  for (const AgentStep& earlier : *held_) inner_.emit(earlier);
  held_.reset();
}

void Held::drop() {
  std::lock_guard lock(mutex_);
  // The list is emptied but stays set, so holding() remains true and later routed or error steps
  // are kept back too.
  if (held_) held_->clear();
}

ResumeVerdict judge_resumed(Held& held, SessionResult& result, bool cancelled, std::string_view kept_detail) {
  if (!held.holding() || result.stop_reason != StopReason::model_error) {
    held.release();
    return ResumeVerdict::stands;
  }
  // A cancelled session shows no error: its held steps go, and the model error becomes a cancel
  // without detail.
  if (cancelled) {
    held.drop();
    result.stop_reason = StopReason::cancelled;
    result.stop_detail.reset();
    return ResumeVerdict::stands;
  }
  // A reply cut at its output limit came from a session that ran: a fresh one would only repeat it.
  if ((result.native && result.native->usage_limit) || result.stop_detail == kept_detail ||
      result.stop_detail == kCutAtLimitStop) {
    held.release();
    return ResumeVerdict::stands;
  }
  held.drop();
  return ResumeVerdict::fresh;
}

}  // namespace velmoria::agent::engines
