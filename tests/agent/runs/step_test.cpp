// The wire form of every kind of step, the nested form, and the event that carries a step.
#include <gtest/gtest.h>

#include "agent/runs/step.h"
#include "core/pools.h"
#include "ipc/app_handle.h"
#include "support/recording_events.h"

namespace velmoria::agent {
namespace {

// Compares the exact text, so key order counts as well as values: type comes first, and an unset
// optional is written as null instead of being left out.
TEST(StepWire, EveryKindWritesTypeFirstThenItsFieldsWithNullsKept) {
  GroundingTelemetry telemetry{0, 12, 3000, false, TenantScope::company, std::nullopt, std::nullopt};
  struct Case {
    AgentStep step;
    const char* wire;
  };
  // A tool's input keeps the key order it arrived in, as "path", "z", "b" shows. The nested step
  // of a subagent is the exception to type coming first: step_value has sorted its keys, so
  // "message" stands before "type" there.
  const Case cases[] = {
      {steps::Routed{"sonnet", "anthropic"}, R"({"type":"routed","model":"sonnet","provider":"anthropic"})"},
      {steps::Thinking{"hmm"}, R"({"type":"thinking","text":"hmm"})"},
      {steps::ToolCall{"write_file", Json::parse(R"({"path":"a","z":1,"b":2})"), GateDecision::needs_consent},
       R"({"type":"tool_call","tool":"write_file","input":{"path":"a","z":1,"b":2},"decision":"needs_consent"})"},
      {steps::ToolResult{"read_file", true, "text"},
       R"({"type":"tool_result","tool":"read_file","ok":true,"observation":"text"})"},
      {steps::Blocked{"bash", "no"}, R"({"type":"blocked","tool":"bash","reason":"no"})"},
      {steps::Final{"done"}, R"({"type":"final","text":"done"})"},
      {steps::Error{"bad"}, R"({"type":"error","message":"bad"})"},
      {steps::Grounding{GroundingStatus::skipped, {}, PersonalLayer::not_applicable, telemetry},
       R"({"type":"grounding","status":"skipped","sources":[],"personal_layer":"not_applicable",)"
       R"("telemetry":{"source_count":0,"latency_ms":12,"deadline_ms":3000,"deadline_hit":false,)"
       R"("tenant_scope":"company","skip_reason":null,"http_status":null}})"},
      {steps::Compacted{4, true}, R"({"type":"compacted","dropped":4,"still_over_budget":true})"},
      {steps::RetrieveBeforeAsk{false}, R"({"type":"retrieve_before_ask","found":false})"},
      {steps::RetrieveBeforeAskMeasured{{LookupOutcome::not_answered, std::nullopt, 7}},
       R"({"type":"retrieve_before_ask_measured","telemetry":{"outcome":"not_answered","unread_reason":null,"latency_ms":7}})"},
      {steps::ConsentRequested{"q1", "write_file", Json::parse(R"({"path":"a"})"), "file:a", "Write a?", false,
                               std::nullopt},
       R"({"type":"consent_requested","request_id":"q1","tool":"write_file","input":{"path":"a"},)"
       R"("consent_key":"file:a","reason":"Write a?","send":false,"staged":null})"},
      {steps::Subagent{1, 0, "look", step_value(steps::Error{"x"})},
       R"({"type":"subagent","call":1,"index":0,"task":"look","step":{"message":"x","type":"error"}})"},
  };
  // Ties the table to the variant: adding a kind of step without adding a case fails here. It
  // compares counts alone, so two cases of one kind could hide a missing one.
  ASSERT_EQ(std::size(cases), std::variant_size_v<AgentStep>);
  for (const auto& c : cases) EXPECT_EQ(step_wire(c.step).dump(), c.wire) << step_type(c.step);
}

TEST(StepWire, GroundingWithSourcesAndReasons) {
  // Fills what the table above leaves empty: a source, a skip reason and an HTTP status. The
  // status is written as a number and the reason as its name.
  steps::Grounding grounding{GroundingStatus::grounded,
                             {GroundingSource{"T", "S", "P"}},
                             PersonalLayer::locked,
                             {1, 5, 3000, true, TenantScope::personal, SkipReason::deadline, 429}};
  EXPECT_EQ(step_wire(grounding).dump(),
            R"({"type":"grounding","status":"grounded","sources":[{"title":"T","snippet":"S","provenance":"P"}],)"
            R"("personal_layer":"locked","telemetry":{"source_count":1,"latency_ms":5,"deadline_ms":3000,)"
            R"("deadline_hit":true,"tenant_scope":"personal","skip_reason":"deadline","http_status":429}})");
}

TEST(StepValue, SortsTheKeysOfEveryObjectAndKeepsTheValues) {
  // The input is nested on purpose: sorting has to reach an object inside an array inside an
  // object, so {"d":1,"c":2} becomes {"c":2,"d":1}. The staged value is sorted as well, and type
  // loses its first place because it is sorted like the other keys.
  AgentStep step = steps::ConsentRequested{"q", "t", Json::parse(R"({"z":{"y":1,"a":[{"d":1,"c":2}]}})"), "k", "r",
                                           true, Json::parse(R"({"to":"x","body":"y"})")};
  EXPECT_EQ(step_value(step).dump(),
            R"({"consent_key":"k","input":{"z":{"a":[{"c":2,"d":1}],"y":1}},"reason":"r","request_id":"q",)"
            R"("send":true,"staged":{"body":"y","to":"x"},"tool":"t","type":"consent_requested"})");
}

// Stands in for a window that can no longer be reached, so that every delivery through it throws.
class ThrowingEvents final : public velmoria::EventSink {
 public:
  void emit(std::string_view, const Json&) override { throw std::runtime_error("window gone"); }
};

TEST(StepEvent, SendsRunIdAndStepUnderTheStepEventName) {
  // Shared with the handle, so the test can still read what was recorded after the sink has sent
  // it.
  auto events = std::make_shared<testing::RecordingEvents>();
  Pools pools(1, 1);
  AppHandle app(Context::process(), pools, events);
  // Two classes bear this name: agent::EventSink wraps a handle and a run id and takes steps,
  // while velmoria::EventSink is the interface that receives the named events.
  agent::EventSink sink(app, "run-7");
  const AgentStep step = steps::ToolResult{"read_file", false, "ERROR: missing"};
  sink.emit(step);
  auto all = events->all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "agent://step");
  EXPECT_EQ(all[0].second.dump(),
            R"({"run_id":"run-7","step":{"type":"tool_result","tool":"read_file","ok":false,"observation":"ERROR: missing"}})");
  // The text built on its own must equal the payload that was sent, so the two ways of forming the
  // event cannot drift apart.
  auto text = step_event_text("run-7", step);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, all[0].second.dump());
  // The caller's step is untouched.
  EXPECT_EQ(std::get<steps::ToolResult>(step).observation, "ERROR: missing");
}

TEST(StepEvent, AFailedDeliveryIsDroppedAndNoWindowIsNoFailure) {
  Pools pools(1, 1);
  AppHandle throwing(Context::process(), pools, std::make_shared<ThrowingEvents>());
  agent::EventSink failing(throwing, "r");
  // The exception thrown by the window stops inside emit, so a lost event does not end the run
  // that reports it.
  EXPECT_NO_THROW(failing.emit(steps::Final{"x"}));
  // A null sink is a valid setup, for a process without a window: emitting then does nothing.
  AppHandle none(Context::process(), pools, nullptr);
  agent::EventSink nowhere(none, "r");
  EXPECT_NO_THROW(nowhere.emit(steps::Final{"x"}));
}

TEST(StepEvent, TextThatIsNotUtf8FailsTheStrictWriter) {
  // The byte 0xff never occurs in valid UTF-8. The writer reports it as a failed result instead of
  // throwing or putting another character in its place. The space after \xff matters: a hex escape
  // takes in every hex digit that follows, and the b of "byte" is one.
  auto text = step_event_text("r", steps::Thinking{std::string("bad \xff byte")});
  EXPECT_FALSE(text);
}

}  // namespace
}  // namespace velmoria::agent
