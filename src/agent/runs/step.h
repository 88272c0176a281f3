// What a run shows the member, one step at a time: the thirteen kinds of `AgentStep`, their wire
// form (`type` first, then the fields in a fixed order, absent values written as null), and the
// sinks steps go through. `EventSink` sends each step as the event "agent://step".
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/record.h"

namespace velmoria {
// A forward declaration is enough because `EventSink` holds just a reference; step.cpp includes
// the full type for the call in `emit`.
class AppHandle;
}

namespace velmoria::agent {

// The wire text of each enum in this block is paired with its values by hand, in the
// `VELMORIA_AGENT_VOCABULARY` entries at the end of the file. A value added here needs its pair
// there too, and the macro does not compare the two lists.
enum class GateDecision { allow, deny, needs_consent };
enum class GroundingStatus { grounded, empty, skipped };
enum class PersonalLayer { included, locked, not_applicable, unknown };
enum class TenantScope { company, personal };
// There is no value for "not skipped": `GroundingTelemetry` holds the reason as an optional, and
// an empty one covers that case.
enum class SkipReason {
  no_tenant, provider_error, unrecognized, credential_missing, personal_sign_in, personal_recover_key,
  personal_unlock, personal_access_unknown, personal_access_ended, deadline, below_floor, budget_exhausted,
  inference_key_required, edge_scan_unavailable, edge_scan_max_refused, safety_held, safety_check_unavailable,
  language_unsupported, access_changed, settings_changed, runtime_outdated,
};
enum class LookupOutcome { answered, not_answered, context_ready, unread };
enum class UnreadReason { denied, tool_error, unavailable };

struct GroundingSource {
  std::string title;
  std::string snippet;
  std::string provenance;
  // Equality follows the members, while writing follows `fields()`, and the two are separate
  // lists. A member added to the struct but not to `fields()` still takes part in `==`, yet
  // `write_fields` and other users of the list would not see it. The same holds for the other
  // records here.
  bool operator==(const GroundingSource&) const = default;
  VELMORIA_RECORD(GroundingSource, " One source pre-turn grounding added to the run.")
  static constexpr auto fields() {
    return std::tuple{field("title", &GroundingSource::title), field("snippet", &GroundingSource::snippet),
                      field("provenance", &GroundingSource::provenance)};
  }
};

// An untouched value describes grounding that found nothing and took no time. `tenant_scope`
// already says company by default, so whoever fills this in has to set it when the personal brain
// was read.
struct GroundingTelemetry {
  std::uint32_t source_count = 0;
  std::uint64_t latency_ms = 0;
  std::uint64_t deadline_ms = 0;
  bool deadline_hit = false;
  TenantScope tenant_scope = TenantScope::company;
  std::optional<SkipReason> skip_reason;
  // Empty means that there is no status to tell. The key still goes out, as null, so a reader
  // should test for null and not for a missing key or for 0.
  std::optional<std::uint16_t> http_status;
  bool operator==(const GroundingTelemetry&) const = default;
  VELMORIA_RECORD(GroundingTelemetry, " How pre-turn grounding went.")
  static constexpr auto fields() {
    using R = GroundingTelemetry;
    return std::tuple{field("source_count", &R::source_count), field("latency_ms", &R::latency_ms),
                      field("deadline_ms", &R::deadline_ms),       field("deadline_hit", &R::deadline_hit),
                      field("tenant_scope", &R::tenant_scope),     field("skip_reason", &R::skip_reason),
                      field("http_status", &R::http_status)};
  }
};

struct RetrieveBeforeAskTelemetry {
  // Starts as `unread`, so a measurement that was not filled in does not claim an answer.
  LookupOutcome outcome = LookupOutcome::unread;
  // Nothing in the type ties this to `outcome`: a reason next to `answered` can be built, compared
  // and written like any other pair. Code that sets one has to keep the other in step.
  std::optional<UnreadReason> unread_reason;
  std::uint64_t latency_ms = 0;
  bool operator==(const RetrieveBeforeAskTelemetry&) const = default;
  VELMORIA_RECORD(RetrieveBeforeAskTelemetry, " The measurement of one retrieve-before-ask lookup.")
  static constexpr auto fields() {
    using R = RetrieveBeforeAskTelemetry;
    return std::tuple{field("outcome", &R::outcome), field("unread_reason", &R::unread_reason),
                      field("latency_ms", &R::latency_ms)};
  }
};

// The kinds of step, in declaration (wire) order. Each names its tag in `kType`.
namespace steps {

// Shows the shape that the kinds share. A new kind needs a `kType` tag, a `fields()` list and a
// place in the `AgentStep` variant; `step_type` and `step_wire` then handle it unchanged, because
// they visit generically. `kType` is static and stays out of `fields()`, since `step_wire` writes
// it under "type" first. A field must not be named "type", or its value would replace the tag
// under that key.
struct Routed {
  static constexpr std::string_view kType = "routed";
  std::string model;
  std::string provider;
  bool operator==(const Routed&) const = default;
  VELMORIA_RECORD(Routed, "")
  static constexpr auto fields() { return std::tuple{field("model", &Routed::model), field("provider", &Routed::provider)}; }
};

struct Thinking {
  static constexpr std::string_view kType = "thinking";
  std::string text;
  bool operator==(const Thinking&) const = default;
  VELMORIA_RECORD(Thinking, "")
  static constexpr auto fields() { return std::tuple{field("text", &Thinking::text)}; }
};

struct ToolCall {
  static constexpr std::string_view kType = "tool_call";
  std::string tool;
  // Free-form JSON. `step_wire` does not sort what is inside it, while `step_value` sorts its keys
  // at every depth, so the two forms can differ in order here but not in content.
  Json input;
  // A call built without a decision reads as allowed, so the builder has to set this for one that
  // was denied or waits for consent.
  GateDecision decision = GateDecision::allow;
  bool operator==(const ToolCall&) const = default;
  VELMORIA_RECORD(ToolCall, "")
  static constexpr auto fields() {
    return std::tuple{field("tool", &ToolCall::tool), field("input", &ToolCall::input),
                      field("decision", &ToolCall::decision)};
  }
};

struct ToolResult {
  static constexpr std::string_view kType = "tool_result";
  std::string tool;
  // Defaults to failure, so a result counts as successful only when the code that builds it says
  // so.
  bool ok = false;
  std::string observation;
  bool operator==(const ToolResult&) const = default;
  VELMORIA_RECORD(ToolResult, "")
  static constexpr auto fields() {
    return std::tuple{field("tool", &ToolResult::tool), field("ok", &ToolResult::ok),
                      field("observation", &ToolResult::observation)};
  }
};

struct Blocked {
  static constexpr std::string_view kType = "blocked";
  std::string tool;
  std::string reason;
  bool operator==(const Blocked&) const = default;
  VELMORIA_RECORD(Blocked, "")
  static constexpr auto fields() { return std::tuple{field("tool", &Blocked::tool), field("reason", &Blocked::reason)}; }
};

struct Final {
  static constexpr std::string_view kType = "final";
  std::string text;
  bool operator==(const Final&) const = default;
  VELMORIA_RECORD(Final, "")
  static constexpr auto fields() { return std::tuple{field("text", &Final::text)}; }
};

struct Error {
  static constexpr std::string_view kType = "error";
  std::string message;
  bool operator==(const Error&) const = default;
  VELMORIA_RECORD(Error, "")
  static constexpr auto fields() { return std::tuple{field("message", &Error::message)}; }
};

struct Grounding {
  static constexpr std::string_view kType = "grounding";
  GroundingStatus status = GroundingStatus::skipped;
  // An empty list does not say why it is empty; `status` does, by telling `empty` from `skipped`.
  // With the defaults a new `Grounding` reads as skipped, with the personal layer unknown.
  std::vector<GroundingSource> sources;
  PersonalLayer personal_layer = PersonalLayer::unknown;
  GroundingTelemetry telemetry;
  bool operator==(const Grounding&) const = default;
  VELMORIA_RECORD(Grounding, "")
  static constexpr auto fields() {
    return std::tuple{field("status", &Grounding::status), field("sources", &Grounding::sources),
                      field("personal_layer", &Grounding::personal_layer), field("telemetry", &Grounding::telemetry)};
  }
};

struct Compacted {
  static constexpr std::string_view kType = "compacted";
  std::uint64_t dropped = 0;
  bool still_over_budget = false;
  bool operator==(const Compacted&) const = default;
  VELMORIA_RECORD(Compacted, "")
  static constexpr auto fields() {
    return std::tuple{field("dropped", &Compacted::dropped), field("still_over_budget", &Compacted::still_over_budget)};
  }
};

// Carries the yes-or-no result alone. Outcome and latency travel in `RetrieveBeforeAskMeasured`, a
// kind with its own tag, so a consumer that matches on "retrieve_before_ask" does not receive them
// and has to handle both tags to get the whole picture.
struct RetrieveBeforeAsk {
  static constexpr std::string_view kType = "retrieve_before_ask";
  bool found = false;
  bool operator==(const RetrieveBeforeAsk&) const = default;
  VELMORIA_RECORD(RetrieveBeforeAsk, "")
  static constexpr auto fields() { return std::tuple{field("found", &RetrieveBeforeAsk::found)}; }
};

struct RetrieveBeforeAskMeasured {
  static constexpr std::string_view kType = "retrieve_before_ask_measured";
  RetrieveBeforeAskTelemetry telemetry;
  bool operator==(const RetrieveBeforeAskMeasured&) const = default;
  VELMORIA_RECORD(RetrieveBeforeAskMeasured, "")
  static constexpr auto fields() { return std::tuple{field("telemetry", &RetrieveBeforeAskMeasured::telemetry)}; }
};

struct ConsentRequested {
  static constexpr std::string_view kType = "consent_requested";
  std::string request_id;
  std::string tool;
  Json input;
  std::string consent_key;
  std::string reason;
  bool send = false;
  // There are two ways to hold nothing here, an empty optional and a JSON null inside it. They
  // differ under `==`, but both go out as null, so the difference is lost on the wire.
  std::optional<Json> staged;
  bool operator==(const ConsentRequested&) const = default;
  VELMORIA_RECORD(ConsentRequested, "")
  static constexpr auto fields() {
    using R = ConsentRequested;
    return std::tuple{field("request_id", &R::request_id), field("tool", &R::tool),     field("input", &R::input),
                      field("consent_key", &R::consent_key), field("reason", &R::reason), field("send", &R::send),
                      field("staged", &R::staged)};
  }
};

// One step of a sub-agent, already rendered (see `step_value`).
struct Subagent {
  static constexpr std::string_view kType = "subagent";
  std::uint64_t call = 0;
  std::uint64_t index = 0;
  std::string task;
  // Kept as JSON because `AgentStep` lists `Subagent` among its own alternatives, and a variant
  // cannot contain itself by value. Since `step_value` sorts nested objects too, a `Subagent` that
  // is rendered again keeps this part in sorted order.
  Json step;
  bool operator==(const Subagent&) const = default;
  VELMORIA_RECORD(Subagent, "")
  static constexpr auto fields() {
    return std::tuple{field("call", &Subagent::call), field("index", &Subagent::index), field("task", &Subagent::task),
                      field("step", &Subagent::step)};
  }
};

}  // namespace steps

using AgentStep = std::variant<steps::Routed, steps::Thinking, steps::ToolCall, steps::ToolResult, steps::Blocked,
                               steps::Final, steps::Error, steps::Grounding, steps::Compacted, steps::RetrieveBeforeAsk,
                               steps::RetrieveBeforeAskMeasured, steps::ConsentRequested, steps::Subagent>;

// The tag of a step ("routed", "tool_call", ...).
std::string_view step_type(const AgentStep& step);

// The wire form: `type` first, then the kind's fields in order.
Json step_wire(const AgentStep& step);

// The step as a JSON value for nesting (a sub-agent's step, a transcript): the same keys and
// values, every object's keys in sorted order.
Json step_value(const AgentStep& step);

// The payload of one "agent://step" event, {run_id, step}, as compact JSON text; a string that is
// not UTF-8 makes it fail.
Expected<std::string, JsonReadError> step_event_text(std::string_view run_id, const AgentStep& step);

// `EventSink::emit` sends under this name, and listeners have to subscribe to exactly the same
// text.
inline constexpr std::string_view kStepEvent = "agent://step";

// Where every step of a run goes. `emit` never fails toward its caller and may be called from any
// thread.
class StepSink {
 public:
  // Virtual so that a sink owned through a `StepSink` pointer is destroyed as its real type.
  virtual ~StepSink() = default;
  virtual void emit(const AgentStep& step) = 0;
};

// Sends each step as the event "agent://step" with {run_id, step} through the application's event
// emission. A step that cannot be written or delivered is dropped: nothing is queued or logged.
class EventSink final : public StepSink {
 public:
  // Keeps a reference to `app`, not a copy, so the application handle has to outlive the sink. The
  // run id is owned by the sink and does not depend on the caller's string.
  EventSink(const AppHandle& app, std::string run_id) : app_(app), run_id_(std::move(run_id)) {}
  void emit(const AgentStep& step) override;
  const std::string& run_id() const { return run_id_; }

 private:
  const AppHandle& app_;
  std::string run_id_;
};

// Keeps every step, for engines that collect a transcript and for tests.
class CollectingSink final : public StepSink {
 public:
  // Stores a copy of the step under the mutex, so the caller may change or destroy its own step as
  // soon as this returns.
  void emit(const AgentStep& step) override;
  // Returns a copy of the whole list taken under the lock. The caller can walk it while other
  // threads go on emitting, but steps that arrive later are not in it, and each call costs a full
  // copy.
  std::vector<AgentStep> steps() const;

 private:
  // Mutable so that the const `steps()` can lock it. Both methods take it before touching
  // `steps_`, and new code that reads or changes the list has to do the same.
  mutable std::mutex mutex_;
  std::vector<AgentStep> steps_;
};

}  // namespace velmoria::agent

// Gives one agent enum its name, description and list of wire texts. `Type` is passed without
// `agent::`, so `#Type` yields "GateDecision" and not a qualified name. The pairs have to be
// variadic: the preprocessor does not treat braces as grouping, so `{agent::GateDecision::allow,
// "allow"}` arrives as two arguments, and `__VA_ARGS__` puts them back together with their commas.
// `std::to_array` counts the pairs, so no size needs updating when one is added. `where()` reports
// the place where the macro is used, not this definition.
#define VELMORIA_AGENT_VOCABULARY(Type, docs_text, ...)                                               \
  template <>                                                                                        \
  struct EnumTraits<agent::Type> {                                                                   \
    static constexpr std::string_view name = #Type;                                                  \
    static constexpr std::string_view docs = docs_text;                                              \
    static constexpr std::source_location where() { return std::source_location::current(); }       \
    static constexpr auto variants = std::to_array<EnumVariant<agent::Type>>({__VA_ARGS__});         \
  };

namespace velmoria {
// These stand in `velmoria` and not in `velmoria::agent`, because a specialization has to be
// declared in a namespace that encloses its primary template. They also have to come before any
// code that instantiates `EnumTraits` for these enums. The quoted texts are what readers of the
// wire form match on, so renaming an enumerator is a local change, but altering its text changes
// the format.
VELMORIA_AGENT_VOCABULARY(GateDecision, " What the gates decided for one tool call.",
                          {agent::GateDecision::allow, "allow"}, {agent::GateDecision::deny, "deny"},
                          {agent::GateDecision::needs_consent, "needs_consent"})
VELMORIA_AGENT_VOCABULARY(GroundingStatus, " The outcome of pre-turn grounding.",
                          {agent::GroundingStatus::grounded, "grounded"}, {agent::GroundingStatus::empty, "empty"},
                          {agent::GroundingStatus::skipped, "skipped"})
VELMORIA_AGENT_VOCABULARY(PersonalLayer, " Whether the member's personal layer took part.",
                          {agent::PersonalLayer::included, "included"}, {agent::PersonalLayer::locked, "locked"},
                          {agent::PersonalLayer::not_applicable, "not_applicable"},
                          {agent::PersonalLayer::unknown, "unknown"})
VELMORIA_AGENT_VOCABULARY(TenantScope, " Which brain grounding read.", {agent::TenantScope::company, "company"},
                          {agent::TenantScope::personal, "personal"})
VELMORIA_AGENT_VOCABULARY(
    SkipReason, " Why grounding gave nothing.", {agent::SkipReason::no_tenant, "no_tenant"},
    {agent::SkipReason::provider_error, "provider_error"}, {agent::SkipReason::unrecognized, "unrecognized"},
    {agent::SkipReason::credential_missing, "credential_missing"},
    {agent::SkipReason::personal_sign_in, "personal_sign_in"},
    {agent::SkipReason::personal_recover_key, "personal_recover_key"},
    {agent::SkipReason::personal_unlock, "personal_unlock"},
    {agent::SkipReason::personal_access_unknown, "personal_access_unknown"},
    {agent::SkipReason::personal_access_ended, "personal_access_ended"}, {agent::SkipReason::deadline, "deadline"},
    {agent::SkipReason::below_floor, "below_floor"}, {agent::SkipReason::budget_exhausted, "budget_exhausted"},
    {agent::SkipReason::inference_key_required, "inference_key_required"},
    {agent::SkipReason::edge_scan_unavailable, "edge_scan_unavailable"},
    {agent::SkipReason::edge_scan_max_refused, "edge_scan_max_refused"},
    {agent::SkipReason::safety_held, "safety_held"},
    {agent::SkipReason::safety_check_unavailable, "safety_check_unavailable"},
    {agent::SkipReason::language_unsupported, "language_unsupported"},
    {agent::SkipReason::access_changed, "access_changed"}, {agent::SkipReason::settings_changed, "settings_changed"},
    {agent::SkipReason::runtime_outdated, "runtime_outdated"})
VELMORIA_AGENT_VOCABULARY(LookupOutcome, " What a retrieve-before-ask lookup came to.",
                          {agent::LookupOutcome::answered, "answered"},
                          {agent::LookupOutcome::not_answered, "not_answered"},
                          {agent::LookupOutcome::context_ready, "context_ready"},
                          {agent::LookupOutcome::unread, "unread"})
VELMORIA_AGENT_VOCABULARY(UnreadReason, " Why a lookup's material went unread.",
                          {agent::UnreadReason::denied, "denied"}, {agent::UnreadReason::tool_error, "tool_error"},
                          {agent::UnreadReason::unavailable, "unavailable"})
}  // namespace velmoria
