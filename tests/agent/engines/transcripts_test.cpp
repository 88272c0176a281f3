#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/engines/claude_checks.h"
#include "agent/engines/claude_transcript.h"
#include "agent/engines/codex_transcript.h"
#include "agent/engines/native_text.h"
#include "agent/loop/cut_reply.h"
#include "engine_test_support.h"

namespace velmoria::agent::engines {
namespace {

using testing::briefs;
using testing::RecordingAudit;
using Steps = std::vector<std::string>;

// ---- Codex events ----

Json item_event(std::string_view type, Json item) { return Json{{"type", type}, {"item", std::move(item)}}; }
Json command(std::string id, std::string status = "in_progress", Json exit_code = nullptr) {
  return Json{{"id", id},          {"type", "command_execution"}, {"command", "ls"},
              {"status", status},  {"exit_code", exit_code},      {"aggregated_output", "a\nb\n"}};
}
Json message(std::string text) { return Json{{"id", "m"}, {"type", "agent_message"}, {"text", text}}; }

struct CodexCase {
  std::string name;
  std::vector<Json> events;
  DriveEnd how;
  Steps steps;
  StopReason stop;
  std::optional<std::string> detail;
  bool usage_limit = false;
};

TEST(CodexTranscript, EventSequences) {
  const Json thread = {{"type", "thread.started"}, {"thread_id", "th-1"}};
  const Json done = {{"type", "turn.completed"}};
  const auto failed_turn = [](Json message_value) {
    return Json{{"type", "turn.failed"}, {"error", {{"message", message_value}}}};
  };
  const std::vector<CodexCase> cases = {
      {"happy path",
       {thread, item_event("item.started", command("c1")), item_event("item.completed", command("c1", "completed", 0)),
        item_event("item.completed", message("All done")), done},
       {},
       {"routed", "tool_call:bash", "tool_result:bash:ok", "final:All done"},
       StopReason::completed,
       std::nullopt},
      {"two messages then a call",
       {thread, item_event("item.completed", message("first")), item_event("item.completed", message("second")),
        item_event("item.started", command("c1")), done},
       {},
       {"routed", "thinking:first", "thinking:second", "tool_call:bash"},
       StopReason::completed,
       std::nullopt},
      {"a command seen only when it completed",
       {item_event("item.completed", command("c9", "completed", 3)), done},
       {},
       {"tool_call:bash", "tool_result:bash:failed"},
       StopReason::completed,
       std::nullopt},
      {"a failed turn after a completed one wins",
       {done, failed_turn("boom")},
       {},
       {"error:boom"},
       StopReason::model_error,
       "boom"},
      {"usage limit in any case",
       {item_event("item.completed", message("working")), failed_turn("You've HIT YOUR USAGE LIMIT. Try later")},
       {},
       {"thinking:working",
        "error:The Codex account this run used is at its usage limit. You've HIT YOUR USAGE LIMIT. Try later"},
       StopReason::model_error,
       "The Codex account this run used is at its usage limit. You've HIT YOUR USAGE LIMIT. Try later",
       true},
      {"an overload the program passes on reads as its sentence",
       {{{"type", "error"}, {"message", "unexpected status 503 Service Unavailable: {\"error\":{\"type\":\"server_is_overloaded\"}}"}}},
       {},
       {"error:Codex is overloaded right now. Try again in a minute, or choose another model."},
       StopReason::model_error,
       "Codex is overloaded right now. Try again in a minute, or choose another model."},
      {"a status no class names reads as trouble, never as the program's line",
       {{{"type", "error"}, {"message", "unexpected status 408 Request Timeout: {\"error\":{\"message\":\"slow\"}}"}}},
       {},
       {"error:Codex had a problem answering. Try again in a few minutes, or choose another model."},
       StopReason::model_error,
       "Codex had a problem answering. Try again in a few minutes, or choose another model."},
      {"the program's own words are masked",
       {failed_turn("stream closed for ada@example.com with key sk-proj-4fJ9aK2mQ7xZ1vB8")},
       {},
       {"error:stream closed for <email> with key [redacted]"},
       StopReason::model_error,
       "stream closed for <email> with key [redacted]"},
      {"401 reads as not signed in",
       {{{"type", "error"}, {"message", "unexpected status 401 Unauthorized: token expired"}}},
       {},
       {std::string("error:") + std::string(codex::kNotSignedIn)},
       StopReason::model_error,
       std::string(codex::kNotSignedIn)},
      {"a failed turn without a message",
       {failed_turn(nullptr)},
       {},
       {std::string("error:") + std::string(codex::kStoppedOnError)},
       StopReason::model_error,
       std::string(codex::kStoppedOnError)},
      {"an empty error clears the earlier one",
       {{{"type", "error"}, {"message", "first"}}, {{"type", "error"}, {"message", "  "}}},
       {false, ExitStatus{2, std::nullopt}, "\n  \nfatal: broken\n"},
       {"error:Codex stopped before it finished (exit code 2). fatal: broken"},
       StopReason::model_error,
       "Codex stopped before it finished (exit code 2). fatal: broken"},
      {"cancelled before any turn",
       {thread, item_event("item.completed", message("half"))},
       {true, ExitStatus{std::nullopt, 9}, ""},
       {"routed", "thinking:half"},
       StopReason::cancelled,
       std::nullopt},
      {"a completed turn stands over the cancel", {done}, {true, std::nullopt, ""}, {}, StopReason::completed,
       std::nullopt},
      {"other lines and types are skipped",
       {Json("text"), Json::array(), Json{{"type", 3}}, Json{{"type", "turn.started"}},
        item_event("item.completed", Json{{"type", "reasoning"}, {"text", "hm"}}),
        item_event("item.completed", message("  ")), item_event("item.started", Json("odd")), done},
       {},
       {},
       StopReason::completed,
       std::nullopt},
  };
  for (const CodexCase& c : cases) {
    CollectingSink sink;
    RecordingAudit audit_log;
    codex::Transcript transcript(sink, audit_log);
    for (const Json& event : c.events) transcript.handle(event);
    SessionResult result = transcript.end(c.how);
    EXPECT_EQ(briefs(sink.steps()), c.steps) << c.name;
    EXPECT_EQ(result.stop_reason, c.stop) << c.name;
    EXPECT_EQ(result.stop_detail, c.detail) << c.name;
    ASSERT_TRUE(result.native) << c.name;
    EXPECT_EQ(result.native->engine, AgentEngine::codex);
    EXPECT_EQ(result.native->usage_limit, c.usage_limit) << c.name;
  }
}

TEST(CodexTranscript, CallsAreAuditedOnceWithTheirOutcome) {
  CollectingSink sink;
  RecordingAudit audit_log;
  codex::Transcript transcript(sink, audit_log);
  transcript.handle({{"type", "thread.started"}, {"thread_id", "th-7"}});
  transcript.handle(item_event("item.completed", Json{{"type", "command_execution"}, {"command", "rm -rf /"},
                                                       {"status", "declined"}}));
  transcript.handle(item_event("item.completed", Json{{"id", "f"}, {"type", "file_change"}, {"status", "completed"},
                                                       {"changes", Json::array({{{"kind", "add"}, {"path", " a.txt "}},
                                                                                {{"kind", "update"}, {"path", "b"}}})}}));
  transcript.handle(item_event("item.started", Json{{"id", "m1"}, {"type", "mcp_tool_call"}, {"server", "docs"},
                                                     {"tool", "search"}, {"arguments", {{"q", "x"}}}}));
  transcript.handle(item_event("item.completed",
                               Json{{"id", "m1"}, {"type", "mcp_tool_call"}, {"status", "completed"},
                                    {"result", {{"content", Json::array({{{"text", "hit"}}, {{"type", "image"}}})}}}}));
  transcript.handle(item_event("item.started", command("hang")));
  transcript.handle(item_event("item.completed", Json{{"type", "web_search"}, {"query", "q"}, {"status", "failed"}}));
  transcript.handle({{"type", "turn.completed"}});
  SessionResult result = transcript.end({});
  EXPECT_EQ(briefs(sink.steps()),
            (Steps{"routed", "tool_call:bash", "tool_result:bash:failed", "tool_call:edit_file",
                   "tool_result:edit_file:ok", "tool_call:search__docs", "tool_result:search__docs:ok", "tool_call:bash",
                   "tool_call:web_search", "tool_result:web_search:failed"}));
  const auto steps = sink.steps();
  EXPECT_EQ(std::get<steps::ToolResult>(steps[4]).observation, "add a.txt\nupdate b");
  EXPECT_EQ(std::get<steps::ToolResult>(steps[6]).observation, "hit\n[non-text content]");
  EXPECT_EQ(std::get<steps::ToolCall>(steps[1]).input, (Json{{"command", "rm -rf /"}}));
  EXPECT_EQ(std::get<steps::ToolCall>(steps[5]).input, (Json{{"q", "x"}}));

  const auto rows = audit_log.rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].refused);
  EXPECT_EQ(rows[0].reason, codex::kDeclinedNote);
  EXPECT_EQ(rows[0].ok, false);
  EXPECT_EQ(rows[0].input, R"({"command":"rm -rf /"})");
  EXPECT_EQ(rows[1].reason, codex::kRanNote);
  EXPECT_EQ(rows[3].tool, "web_search");  // completed in order of completion
  EXPECT_EQ(rows[4].tool, "bash");        // the unfinished call, at the end, with no outcome
  EXPECT_EQ(rows[4].ok, std::nullopt);
  EXPECT_FALSE(rows[4].refused);
  EXPECT_EQ(result.steps_taken, 5u);
  EXPECT_EQ(result.native->session_id, "th-7");
}

// ---- Claude Code transcript lines ----

std::string line(const Json& value) { return value.dump(); }
Json assistant(Json content, Json parent = nullptr) {
  return {{"type", "assistant"}, {"message", {{"content", std::move(content)}}}, {"parent_tool_use_id", parent}};
}
Json text_block(std::string text) { return {{"type", "text"}, {"text", text}}; }
Json tool_use(std::string id, std::string name, Json input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}
Json tool_result(std::string id, Json is_error, Json content = "out", Json parent = nullptr) {
  return {{"type", "user"},
          {"parent_tool_use_id", parent},
          {"message",
           {{"content",
             Json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"is_error", is_error}, {"content", content}}})}}}};
}
// A success line that carries its model's stop reason.
Json stopped_line(std::string text, Json stop_reason) {
  return {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}, {"stop_reason", stop_reason}};
}
Json result_line(std::string text, bool is_error = false, std::string subtype = "success",
                 Json denials = Json::array()) {
  return {{"type", "result"},
          {"subtype", subtype},
          {"is_error", is_error},
          {"result", text},
          {"permission_denials", denials}};
}
const Json kInit = {{"type", "system"}, {"subtype", "init"}, {"apiKeySource", "none"},
                    {"session_id", "123e4567-e89b-12d3-a456-426614174000"}, {"model", "claude-opus"}};

struct ClaudeCase {
  std::string name;
  std::vector<Json> lines;
  DriveEnd how;
  Steps steps;
  StopReason stop;
  std::optional<std::string> detail;
  std::optional<std::string> answer;
};

TEST(ClaudeTranscript, LineSequences) {
  const std::vector<ClaudeCase> cases = {
      {"the answer shows once",
       {kInit, assistant(Json::array({text_block("Looking"), text_block("  Done.  ")})), result_line("Done.")},
       {},
       {"routed", "thinking:Looking", "final:Done."},
       StopReason::completed,
       std::nullopt,
       "Done."},
      {"sub-agents are numbered and their steps wrapped",
       {kInit, assistant(Json::array({tool_use("t1", "Task", {{"description", "scan"}, {"prompt", "p"}})})),
        assistant(Json::array({tool_use("t2", "Agent", {{"prompt", "other"}})})),
        assistant(Json::array({tool_use("r1", "Read", {{"file", "a"}})}), "t1"), tool_result("r1", false, "x", "t1"),
        assistant(Json::array({text_block("inner")}), "t2"), tool_result("t1", false), result_line("ok")},
       {},
       {"routed", "tool_call:Task", "tool_call:Agent", "subagent:1:tool_call", "subagent:1:tool_result",
        "subagent:2:thinking", "tool_result:Task:ok", "final:ok"},
       StopReason::completed,
       std::nullopt,
       "ok"},
      {"not logged in",
       {result_line("Not logged in · Please run /login", true)},
       {},
       {std::string("error:") + std::string(claude::kNotSignedIn)},
       StopReason::model_error,
       std::string(claude::kNotSignedIn),
       std::nullopt},
      // The provider's status line the program passes on reads as its sentence, never as its JSON.
      {"an overload the program passes on",
       {result_line(R"(API Error: 529 {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", true)},
       {},
       {"error:Claude is overloaded right now. Try again in a minute, or choose another model."},
       StopReason::model_error,
       std::string("Claude is overloaded right now. Try again in a minute, or choose another model."),
       std::nullopt},
      {"an expired sign-in the program passes on",
       {result_line(R"(API Error: 401 {"type":"error","error":{"type":"authentication_error","message":"OAuth token has expired."}})",
                    true)},
       {},
       {"error:Your Claude sign-in on this computer has expired. Sign in again in Connect's Claude section, then try again."},
       StopReason::model_error,
       std::string("Your Claude sign-in on this computer has expired. Sign in again in Connect's Claude section, then try "
                   "again."),
       std::nullopt},
      {"an account out of credit the program passes on",
       {result_line(R"(API Error: 402 {"type":"error","error":{"type":"billing_error","message":"Your credit balance is too low."}})",
                    true)},
       {},
       {"error:Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the "
        "account's billing settings, or choose another model."},
       StopReason::model_error,
       std::string("Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the "
                   "account's billing settings, or choose another model."),
       std::nullopt},
      {"a status no class names the program passes on",
       {result_line(R"(API Error: 418 {"error":{"message":"teapot for sk-proj-4fJ9aK2mQ7xZ1vB8"}})", true)},
       {},
       {"error:Claude had a problem answering. Try again in a few minutes, or choose another model."},
       StopReason::model_error,
       std::string("Claude had a problem answering. Try again in a few minutes, or choose another model."),
       std::nullopt},
      {"the program's own words are masked",
       {result_line("Stream ended; key sk-proj-4fJ9aK2mQ7xZ1vB8 at /home/ada/x", true)},
       {},
       {"error:Stream ended; key [redacted] at ~/x"},
       StopReason::model_error,
       std::string("Stream ended; key [redacted] at ~/x"),
       std::nullopt},
      {"an error without text uses the errors list",
       {{{"type", "result"}, {"subtype", "error_during_execution"}, {"errors", Json::array({"overloaded", "x"})}}},
       {},
       {"error:overloaded"},
       StopReason::model_error,
       "overloaded",
       std::nullopt},
      {"an error with nothing to say",
       {{{"type", "result"}, {"subtype", "error_max_turns"}, {"errors", Json::array()}}},
       {},
       {std::string("error:") + std::string(claude::kStoppedOnError)},
       StopReason::model_error,
       std::string(claude::kStoppedOnError),
       std::nullopt},
      // The model's stop reason: one at the output limit ends with the cut-reply sentence, any
      // other (or none) leaves the answer whole.
      {"an answer cut at the output limit",
       {kInit, assistant(Json::array({text_block("The summary is that the")})),
        stopped_line("The summary is that the", "max_tokens")},
       {},
       {"routed", std::string("error:") + std::string(kCutAtLimitStop)},
       StopReason::model_error,
       std::string(kCutAtLimitStop),
       std::nullopt},
      {"an answer cut at the output limit, another spelling",
       {kInit, stopped_line("The summary", " MAX_TOKENS ")},
       {},
       {"routed", std::string("error:") + std::string(kCutAtLimitStop)},
       StopReason::model_error,
       std::string(kCutAtLimitStop),
       std::nullopt},
      {"an answer its model ended", {kInit, stopped_line("Done.", "end_turn")}, {}, {"routed", "final:Done."},
       StopReason::completed, std::nullopt, "Done."},
      {"a stop reason that is no text", {kInit, stopped_line("Done.", 7)}, {}, {"routed", "final:Done."},
       StopReason::completed, std::nullopt, "Done."},
      {"a null stop reason", {kInit, stopped_line("Done.", nullptr)}, {}, {"routed", "final:Done."},
       StopReason::completed, std::nullopt, "Done."},
      {"an error line with a stop reason keeps its own words",
       {{{"type", "result"}, {"subtype", "error_during_execution"}, {"is_error", true}, {"result", "overloaded"},
         {"stop_reason", "max_tokens"}}},
       {},
       {"error:overloaded"},
       StopReason::model_error,
       "overloaded",
       std::nullopt},
      {"success with no text",
       {kInit, result_line("")},
       {},
       {"routed"},
       StopReason::completed,
       std::nullopt,
       std::nullopt},
      {"cancelled before a result",
       {kInit, assistant(Json::array({text_block("working")}))},
       {true, ExitStatus{std::nullopt, 9}, ""},
       {"routed", "thinking:working"},
       StopReason::cancelled,
       std::nullopt,
       std::nullopt},
      {"died without a result",
       {kInit, "not json", Json{{"type", 5}}},
       {false, ExitStatus{3, std::nullopt}, "warning\n"},
       {"routed", "error:Claude Code stopped before it finished (exit code 3). warning"},
       StopReason::model_error,
       "Claude Code stopped before it finished (exit code 3). warning",
       std::nullopt},
      {"an API-key login stops everything after it",
       {{{"type", "system"}, {"subtype", "init"}, {"apiKeySource", "ANTHROPIC_API_KEY"}, {"session_id", "s"}},
        assistant(Json::array({tool_use("t", "Bash", {})})), result_line("hi")},
       {},
       {std::string("error:") + std::string(claude::kBilledElsewhere)},
       StopReason::model_error,
       std::string(claude::kBilledElsewhere),
       std::nullopt},
      {"an API-key login shown only after some calls still refuses, the calls counted",
       {assistant(Json::array({tool_use("r1", "Read", {})})), tool_result("r1", false, "x"),
        assistant(Json::array({tool_use("b1", "Bash", {})})),
        {{"type", "system"}, {"subtype", "init"}, {"apiKeySource", "ANTHROPIC_API_KEY"}}, result_line("hi")},
       {},
       {"tool_call:Read", "tool_result:Read:ok", "tool_call:Bash", std::string("error:") + std::string(claude::kBilledElsewhere)},
       StopReason::model_error,
       std::string(claude::kBilledElsewhere),
       std::nullopt},
      {"an init without a key source bills elsewhere",
       {{{"type", "system"}, {"subtype", "init"}, {"session_id", "s"}}},
       {},
       {std::string("error:") + std::string(claude::kBilledElsewhere)},
       StopReason::model_error,
       std::string(claude::kBilledElsewhere),
       std::nullopt},
  };
  for (const ClaudeCase& c : cases) {
    CollectingSink sink;
    RecordingAudit audit_log;
    claude::Transcript transcript(sink, audit_log);
    for (const Json& l : c.lines) transcript.read_line(l.is_string() ? l.get<std::string>() : line(l));
    SessionResult result = transcript.end(c.how);
    EXPECT_EQ(briefs(sink.steps()), c.steps) << c.name;
    EXPECT_EQ(result.stop_reason, c.stop) << c.name;
    EXPECT_EQ(result.stop_detail, c.detail) << c.name;
    EXPECT_EQ(result.final_answer, c.answer) << c.name;
    // Each call the program made is one audit row and one step, however the session ended.
    EXPECT_EQ(audit_log.rows().size(), result.steps_taken) << c.name;
    if (transcript.billing()) {
      EXPECT_FALSE(result.native) << c.name;  // its session id is never kept
    } else {
      ASSERT_TRUE(result.native) << c.name;
      EXPECT_FALSE(result.native->usage_limit);
    }
  }
}

// The program's error words longer than the clip: masked whole before they are cut, so a key
// standing across the cut leaves nothing of itself in the member's sentence.
TEST(ClaudeTranscript, AKeyAcrossTheClipOfAnErrorIsMaskedWhole) {
  const std::string key = "hf_Zq9vX2mK7pL4nR8tY1wE5uI3oA6sD0fG";
  for (std::size_t inside : {std::size_t{1}, std::size_t{12}, key.size() - 1}) {
    const std::string words = std::string(kClipBytes - inside - 1, 'w') + " " + key + " was refused";
    ASSERT_EQ(words.find(key) + inside, kClipBytes);
    CollectingSink sink;
    RecordingAudit audit_log;
    claude::Transcript transcript(sink, audit_log);
    transcript.read_line(line(result_line(words, true)));
    SessionResult result = transcript.end({});
    ASSERT_TRUE(result.stop_detail) << inside;
    EXPECT_EQ(result.stop_detail->find("hf_Z"), std::string::npos) << inside;
    EXPECT_LE(result.stop_detail->size(), kClipBytes);
    EXPECT_TRUE(result.stop_detail->starts_with("www")) << inside;
  }
}

// The program's error words far longer than the clip, which their mask makes short: the member
// still reads the sentence, or the words before and after the secret.
TEST(ClaudeTranscript, ALongErrorThatItsMaskMakesShortKeepsItsWords) {
  std::string pem = "-----BEGIN PRIVATE KEY-----\n";
  for (int i = 0; i < 3200; ++i) pem += "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n";
  pem += "-----END PRIVATE KEY-----";
  ASSERT_GT(pem.size(), 200u << 10);
  const struct {
    const char* what;
    std::string said;
    std::string detail;
  } cases[] = {
      {"a 200 KB overload the program passes on",
       R"(API Error: 529 {"type":"error","error":{"type":"overloaded_error","message":"Overloaded","detail":")" +
           std::string(200 << 10, 'd') + R"("}})",
       "Claude is overloaded right now. Try again in a minute, or choose another model."},
      {"a long key between the words", "The request was refused for " + pem + " please check the key",
       "The request was refused for [redacted] please check the key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CollectingSink sink;
    RecordingAudit audit_log;
    claude::Transcript transcript(sink, audit_log);
    transcript.read_line(line(result_line(c.said, true)));
    SessionResult result = transcript.end({});
    EXPECT_EQ(result.stop_reason, StopReason::model_error);
    EXPECT_EQ(result.stop_detail, c.detail);
  }
}

TEST(ClaudeTranscript, SucceededCallsAreAuditedAtOnceAndDeniedOnesAtTheEnd) {
  CollectingSink sink;
  RecordingAudit audit_log;
  audit_log.fail();  // a row that cannot be written does not stop the session
  claude::Transcript transcript(sink, audit_log);
  transcript.read_line(line(kInit));
  transcript.read_line(line(assistant(Json::array({tool_use("a", "Bash", {{"command", "ls"}}),
                                                   tool_use("b", "Write", {{"file_path", "/etc/x"}}),
                                                   tool_use("c", "Read", {{"file_path", "x"}})}))));
  transcript.read_line(line(tool_result("a", false, Json::array({{{"type", "text"}, {"text", "f"}}}))));
  EXPECT_EQ(audit_log.rows().size(), 1u);
  transcript.read_line(line(tool_result("a", false)));
  EXPECT_EQ(audit_log.rows().size(), 1u) << "a repeated result is audited once";
  transcript.read_line(line(tool_result("b", true)));
  transcript.read_line(line(tool_result("nobody", false)));
  transcript.read_line(line(result_line("done", false, "success", Json::array({{{"tool_use_id", "b"}}, "junk"}))));
  SessionResult result = transcript.end({});
  const auto rows = audit_log.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].tool, "Bash");
  EXPECT_EQ(rows[0].ok, true);
  EXPECT_EQ(rows[0].reason, claude::kRanNote);
  EXPECT_EQ(rows[0].input, R"({"command":"ls"})");
  EXPECT_EQ(rows[1].tool, "Write");
  EXPECT_TRUE(rows[1].refused);
  EXPECT_EQ(rows[1].ok, false);
  EXPECT_EQ(rows[1].reason, claude::kDeniedNote);
  EXPECT_EQ(rows[2].tool, "Read");
  EXPECT_EQ(rows[2].ok, std::nullopt);
  EXPECT_FALSE(rows[2].refused);
  EXPECT_EQ(result.steps_taken, 3u);
  EXPECT_EQ(result.native->session_id, "123e4567-e89b-12d3-a456-426614174000");
}

// ---- Held steps ----

TEST(HeldSteps, RoutedAndErrorWaitForAnyOtherStep) {
  CollectingSink inner;
  Held held(inner);
  held.emit(steps::Routed{"m", "p"});
  held.emit(steps::Error{"e"});
  EXPECT_TRUE(inner.steps().empty());
  EXPECT_TRUE(held.holding());
  held.emit(steps::Thinking{"t"});
  EXPECT_EQ(briefs(inner.steps()), (Steps{"routed", "error:e", "thinking:t"}));
  held.emit(steps::Routed{"m", "p"});
  EXPECT_EQ(inner.steps().size(), 4u);
  EXPECT_FALSE(held.holding());
}

TEST(HeldSteps, AResumedSessionIsJudgedByHowItEnded) {
  struct Row {
    std::string name;
    bool other_step;
    StopReason stop;
    std::optional<std::string> detail;
    bool usage_limit;
    bool cancelled;
    ResumeVerdict verdict;
    std::size_t shown;
    StopReason final_stop;
  };
  const std::vector<Row> rows = {
      {"steps already shown", true, StopReason::model_error, "x", false, false, ResumeVerdict::stands, 3,
       StopReason::model_error},
      {"not a model error", false, StopReason::completed, std::nullopt, false, false, ResumeVerdict::stands, 2,
       StopReason::completed},
      {"cancelled meanwhile", false, StopReason::model_error, "x", false, true, ResumeVerdict::stands, 0,
       StopReason::cancelled},
      {"usage limit", false, StopReason::model_error, "x", true, false, ResumeVerdict::stands, 2,
       StopReason::model_error},
      {"the engine's own sentence", false, StopReason::model_error, "KEEP", false, false, ResumeVerdict::stands, 2,
       StopReason::model_error},
      {"failed at once", false, StopReason::model_error, "gone", false, false, ResumeVerdict::fresh, 0,
       StopReason::model_error},
      {"an answer cut at its output limit", false, StopReason::model_error, std::string(kCutAtLimitStop), false, false,
       ResumeVerdict::stands, 2, StopReason::model_error},
  };
  for (const Row& row : rows) {
    CollectingSink inner;
    Held held(inner);
    held.emit(steps::Routed{"m", "p"});
    held.emit(steps::Error{"e"});
    if (row.other_step) held.emit(steps::Thinking{"t"});
    SessionResult result;
    result.stop_reason = row.stop;
    result.stop_detail = row.detail;
    result.native = NativeOutcome{AgentEngine::codex, std::nullopt, row.usage_limit};
    EXPECT_EQ(judge_resumed(held, result, row.cancelled, "KEEP"), row.verdict) << row.name;
    EXPECT_EQ(inner.steps().size(), row.shown) << row.name;
    EXPECT_EQ(result.stop_reason, row.final_stop) << row.name;
    if (row.cancelled) {
      EXPECT_EQ(result.stop_detail, std::nullopt);
      EXPECT_TRUE(result.native) << "other fields kept";
    }
  }
}

TEST(HeldSteps, FailedLeavesOneErrorStepAndNoNativeOutcome) {
  CollectingSink sink;
  SessionResult result = failed(sink, "no way");
  EXPECT_EQ(briefs(sink.steps()), Steps{"error:no way"});
  EXPECT_EQ(result.stop_reason, StopReason::model_error);
  EXPECT_EQ(result.stop_detail, "no way");
  EXPECT_EQ(result.steps_taken, 0u);
  EXPECT_FALSE(result.final_answer);
  EXPECT_FALSE(result.native);
}

}  // namespace
}  // namespace velmoria::agent::engines
