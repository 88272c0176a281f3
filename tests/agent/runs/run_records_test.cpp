// Reading an agent run's request as the interface sends it inside `req`, and the small rules the
// entry applies to it.
#include <gtest/gtest.h>

#include "agent/runs/run_records.h"

namespace velmoria::agent {
namespace {

// The members are kept without their braces so that a test can append more keys before the object
// is closed.
constexpr const char* kRequired =
    R"("run_id":"r1","task":"do it","workspace_root":"/tmp/w","policy":{"write":"ask","exec":"off"})";

// The extra text must be bare members, with no braces and no leading comma. For example,
// "max_steps":3 gains a comma in front, while an empty string adds none, because a trailing comma
// would make the JSON invalid.
JsonResult<AgentRunRequest> read_request(const std::string& extra) {
  std::string text = std::string("{") + kRequired + (extra.empty() ? "" : "," + extra) + "}";
  return read_json<AgentRunRequest>(Json::parse(text));
}

// Fixes the default of each optional key checked here, so a changed default shows up as a failure
// instead of silently altering requests that leave the key out.
TEST(AgentRunRequestReading, OnlyTheRequiredKeysTakeEveryDefault) {
  auto request = read_request("");
  ASSERT_TRUE(request) << request.error().message;
  EXPECT_EQ(request->run_id, "r1");
  // The policy has no default of its own: these two modes come from the required text, write first
  // and exec second.
  EXPECT_EQ(request->policy, (AgentPolicy{CapabilityMode::ask, CapabilityMode::off}));
  EXPECT_FALSE(request->category);
  EXPECT_TRUE(request->api_keys.empty());
  EXPECT_FALSE(request->max_tokens);
  EXPECT_FALSE(request->max_steps);
  EXPECT_EQ(request->model, router::AgentModel::Auto);
  EXPECT_EQ(request->effort, router::ReasoningEffort::Auto);
  EXPECT_EQ(request->search_width, router::SearchWidth::Balanced);
  // The limit is derived from the width, not read from the request: leaving the width out gives
  // Balanced, and Balanced gives 6.
  EXPECT_EQ(router::citation_limit(request->search_width), 6u);
  EXPECT_EQ(request->operating_rules, router::OperatingRulesMode::On);
  EXPECT_FALSE(request->provider_override);
  EXPECT_FALSE(request->recall_tenant_id);
  EXPECT_TRUE(request->prior_history.empty());
  EXPECT_FALSE(request->carries_client_read);
  EXPECT_FALSE(request->company_subscription);
  EXPECT_EQ(request->engine, AgentEngine::velmoria);
  EXPECT_FALSE(request->resume);
}

TEST(AgentRunRequestReading, EveryKeyReadsIntoItsField) {
  // The adjacent raw strings join into one text, so the comma that ends a piece is what separates
  // its last key from the first key of the next. The values differ from the defaults, so a key
  // that was ignored would be noticed.
  auto request = read_request(
      R"("category":"judgment","api_keys":{"anthropic":"k"},"max_tokens":900,"max_steps":3,"model":"opus",)"
      R"("effort":"high","search_width":"wide","operating_rules":"off","account_id":"a1",)"
      R"("provider_override":"openai-codex","company_subscription":true,"recall_tenant_id":"t1",)"
      R"("persona_slug":"dev","skill_mushroom_slug":"dev-x","granted_tool_keys":["mcp:git"],)"
      R"("prior_history":[{"kind":"action","tool":"read_file","input":"{}","observation":"ok"},)"
      R"({"kind":"answer","text":"done"}],"carries_client_read":true,"brief":"b","context":"c",)"
      R"("engine":"codex","resume":{"engine":"codex","session_id":"s1","message":"more"})");
  ASSERT_TRUE(request) << request.error().message;
  EXPECT_EQ(request->category, router::PresetCategory::Judgment);
  // at() throws when the key is missing, which fails the test, whereas operator[] would not
  // compile on a const map and would insert an empty entry on a mutable one.
  EXPECT_EQ(request->api_keys.at("anthropic"), "k");
  EXPECT_EQ(request->max_tokens, 900u);
  EXPECT_EQ(request->max_steps, 3u);
  EXPECT_EQ(request->model, router::AgentModel::Opus);
  EXPECT_EQ(request->effort, router::ReasoningEffort::High);
  EXPECT_EQ(request->search_width, router::SearchWidth::Wide);
  EXPECT_EQ(request->operating_rules, router::OperatingRulesMode::Off);
  EXPECT_EQ(request->account_id, "a1");
  EXPECT_EQ(request->provider_override, "openai-codex");
  EXPECT_TRUE(request->company_subscription);
  EXPECT_EQ(request->recall_tenant_id, "t1");
  EXPECT_EQ(request->persona_slug, "dev");
  EXPECT_EQ(request->skill_mushroom_slug, "dev-x");
  EXPECT_EQ(request->granted_tool_keys, std::vector<std::string>{"mcp:git"});
  // The size is asserted first because the next lines index both entries.
  ASSERT_EQ(request->prior_history.size(), 2u);
  // An action fills tool, input and observation and leaves text empty; an answer carries text. The
  // input is a string that holds JSON, not a nested object, hence "{}" in quotes.
  EXPECT_EQ(request->prior_history[0], (PriorHistoryEntry{PriorHistoryEntry::Kind::action, "read_file", "{}", "ok", ""}));
  EXPECT_EQ(request->prior_history[1].text, "done");
  EXPECT_TRUE(request->carries_client_read);
  EXPECT_EQ(request->brief, "b");
  EXPECT_EQ(request->context, "c");
  EXPECT_EQ(request->engine, AgentEngine::codex);
  // The engine inside resume is read separately from the run's own engine, and the reader does not
  // compare the two; resume_for decides whether they match.
  EXPECT_EQ(request->resume, (NativeResume{AgentEngine::codex, "s1", "more"}));
}

// Whole requests are compared, so an unknown key must leave no trace in any compared field. A null
// category equals a missing one, but null is not accepted everywhere: a null model is refused in
// the test below.
TEST(AgentRunRequestReading, ExtraKeysAndNullCategoryReadAsAbsent) {
  auto plain = read_request("");
  auto extra = read_request(R"("newer_key":{"x":1},"category":null,"readAhead":true)");
  ASSERT_TRUE(plain && extra);
  EXPECT_EQ(*plain, *extra);
}

TEST(AgentRunRequestReading, RefusalsNameWhatIsWrong) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // contained in the reader's message
  };
  // Kept apart from kRequired so that a case can leave out one of the other required keys and
  // still have a valid policy.
  const std::string policy = R"("policy":{"write":"ask","exec":"off"})";
  // Each text is well-formed JSON with a single fault, so the expected message can only come from
  // that fault. The first case, for instance, has everything but run_id. A new case should keep to
  // this, since with two faults the outcome would depend on the order in which fields are read.
  const Case cases[] = {
      {"no run id", R"({"task":"t","workspace_root":"/w",)" + policy + "}", "missing field `run_id`"},
      {"no workspace", R"({"run_id":"r","task":"t",)" + policy + "}", "missing field `workspace_root`"},
      {"no policy", R"({"run_id":"r","task":"t","workspace_root":"/w"})", "missing field `policy`"},
      {"policy without exec", R"({"run_id":"r","task":"t","workspace_root":"/w","policy":{"write":"ask"}})",
       "missing field `exec`"},
      {"capitalised mode", R"({"run_id":"r","task":"t","workspace_root":"/w","policy":{"write":"Allow","exec":"off"}})",
       "unknown variant `Allow`, expected one of `off`, `ask`, `allow`"},
      {"number for task", R"({"run_id":"r","task":5,"workspace_root":"/w",)" + policy + "}", "field `task`"},
      {"null model", std::string("{") + kRequired + R"(,"model":null})", "field `model`"},
      {"unknown engine", std::string("{") + kRequired + R"(,"engine":"gemini"})", "unknown variant `gemini`"},
      {"answer without text", std::string("{") + kRequired + R"(,"prior_history":[{"kind":"answer"}]})",
       "missing field `text`"},
      {"entry without kind", std::string("{") + kRequired + R"(,"prior_history":[{"text":"x"}]})",
       "missing field `kind`"},
      {"resume without session", std::string("{") + kRequired + R"(,"resume":{"engine":"codex","message":"m"}})",
       "missing field `session_id`"},
      {"negative step budget", std::string("{") + kRequired + R"(,"max_steps":-1})", "field `max_steps`"},
  };
  for (const auto& c : cases) {
    auto request = read_json<AgentRunRequest>(Json::parse(c.text));
    ASSERT_FALSE(request) << c.name;
    // A substring is enough, because the reader may add where the fault lies around the part that
    // matters.
    EXPECT_NE(request.error().message.find(c.message), std::string::npos) << c.name << ": " << request.error().message;
  }
}

TEST(AgentRunRequestReading, PolicyInAnAuditPayloadSortsExecFirst) {
  // The extra "read" key is accepted and then lost: writing the policy back gives just write and
  // exec.
  auto policy = read_json<AgentPolicy>(Json::parse(R"({"write":"ask","exec":"off","read":"allow"})"));
  ASSERT_TRUE(policy);
  EXPECT_EQ(write_json(*policy).dump(), R"({"write":"ask","exec":"off"})");
  // The writer keeps the order write, exec, but nlohmann::json holds object keys sorted, so
  // parsing the same text and dumping it again puts exec first. Text compared or stored after such
  // a round trip differs from what write_json gives directly.
  EXPECT_EQ(nlohmann::json::parse(write_json(*policy).dump()).dump(), R"({"exec":"off","write":"ask"})");
}

TEST(AgentRunResultWriting, AllNineKeysInOrderEvenWhenEmpty) {
  // An empty result still writes its nulls and empty lists, so a reader can count on every key
  // being present.
  EXPECT_EQ(write_json(AgentRunResult{}).dump(),
            R"({"final_answer":null,"steps_taken":0,"stop_reason":"completed","stop_detail":null,)"
            R"("grounded_tenant_id":null,"used_fallback":false,"file_changes":[],"undrained_steers":[],"native":null})");
  // The values are positional, so reordering the struct's fields would change their meaning here.
  // In the file change, before is null while before_unknown is true: null alone would not tell an
  // unknown earlier text from a file that did not exist.
  AgentRunResult full{"done", 3, StopReason::max_steps, "ran out", "t1", true,
                      {FileChange{"a", std::nullopt, "", true, true}}, {"more"},
                      NativeOutcome{AgentEngine::codex, std::nullopt, true}};
  EXPECT_EQ(write_json(full).dump(),
            R"({"final_answer":"done","steps_taken":3,"stop_reason":"max_steps","stop_detail":"ran out",)"
            R"("grounded_tenant_id":"t1","used_fallback":true,)"
            R"("file_changes":[{"path":"a","before":null,"after":"","before_unknown":true,"deleted":true}],)"
            R"("undrained_steers":["more"],"native":{"engine":"codex","session_id":null,"usage_limit":true}})");
  // A result stored before the lists and `native` existed still reads.
  auto older = read_json<AgentRunResult>(Json::parse(
      R"({"final_answer":null,"steps_taken":1,"stop_reason":"stuck","stop_detail":null,"grounded_tenant_id":null,"used_fallback":false})"));
  // This text has six of the nine keys. The missing lists read as empty and no error is raised, so
  // making one of those keys required would stop such results from loading.
  ASSERT_TRUE(older) << older.error().message;
  EXPECT_EQ(older->stop_reason, StopReason::stuck);
  EXPECT_TRUE(older->file_changes.empty());
}

// The exported schema carries the whole meaning of each field of a member program's report, so the
// interface's generated client explains why a session stays with its engine and an account stops.
TEST(NativeOutcomeSchema, CarriesTheWholeMeaningOfEachField) {
  // describe() is called for its effect on the registry, which is why its return value is dropped;
  // the checks then look the type up by name.
  schema::TypeRegistry registry;
  (void)schema::SchemaType<NativeOutcome>::describe(registry);
  const auto* described = registry.find("NativeOutcome");
  ASSERT_NE(described, nullptr);
  EXPECT_NE(described->docs.find("beside its steps"), std::string_view::npos) << described->docs;
  // Listed in the order of the struct's fields, since the loop matches them by position. Checking
  // how each text ends catches a description that was cut short after its first sentence or line.
  const std::vector<std::pair<std::string_view, std::string_view>> endings{
      {"engine", "continued by the engine that started it."},
      {"session_id", "so that the thread's next message can continue it."},
      {"usage_limit", "cannot carry the run any further for now."}};
  // Keeps the loop within bounds, and makes a newly added field fail here until its ending is
  // listed too.
  ASSERT_EQ(described->inner.fields.size(), endings.size());
  for (std::size_t i = 0; i < endings.size(); ++i) {
    EXPECT_EQ(described->inner.fields[i].name, endings[i].first);
    EXPECT_TRUE(described->inner.fields[i].docs.ends_with(endings[i].second)) << described->inner.fields[i].docs;
  }
}

TEST(SalesPin, OnlyAnExactTrimmedSalesWithoutProviderIsPinned) {
  struct Case {
    std::optional<std::string> persona;
    std::optional<std::string> provider;
    std::optional<std::string> pinned;
  };
  // Surrounding spaces and tabs are ignored but case is not: " sales\t" is pinned and "Sales" is
  // not. A provider that is already set wins over the pin, so "sales" with "openai-codex" keeps
  // "openai-codex".
  const Case cases[] = {
      {" sales\t", std::nullopt, "claude-max"},
      {"sales", std::nullopt, "claude-max"},
      {"Sales", std::nullopt, std::nullopt},
      {"sales", "openai-codex", "openai-codex"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"dev", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    AgentRunRequest request;
    request.persona_slug = c.persona;
    request.provider_override = c.provider;
    auto pinned = with_sales_pin(request);
    EXPECT_EQ(pinned.provider_override, c.pinned) << c.persona.value_or("(none)");
    // The pin changes the provider alone; the persona comes back as given, spaces included.
    EXPECT_EQ(pinned.persona_slug, c.persona);
  }
}

TEST(NativeResumeChoice, OnlyTheRunsOwnNativeEngineContinuesASession) {
  struct Case {
    AgentEngine engine;
    std::optional<AgentEngine> resume_engine;
    bool continues;
  };
  // Equal engines are not enough: velmoria with velmoria gives no resume, because that engine is
  // not a native one. Two different native engines do not match either, and a request without
  // resume has nothing to continue.
  const Case cases[] = {
      {AgentEngine::velmoria, AgentEngine::velmoria, false}, {AgentEngine::codex, AgentEngine::claude_code, false},
      {AgentEngine::codex, AgentEngine::codex, true},        {AgentEngine::claude_code, AgentEngine::claude_code, true},
      {AgentEngine::codex, std::nullopt, false},
  };
  for (const auto& c : cases) {
    AgentRunRequest request;
    request.engine = c.engine;
    // With no resume engine the field stays unset, which tests a missing resume instead of one
    // with a default engine.
    if (c.resume_engine) request.resume = NativeResume{*c.resume_engine, "s", "m"};
    EXPECT_EQ(resume_for(request).has_value(), c.continues) << enum_name(c.engine);
  }
}

}  // namespace
}  // namespace velmoria::agent
