// The HTTP drivers against the models stand-in: what they send, what they read back, and every
// shape of reply that must fail as its class instead of answering.
#include "router_invoke/providers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standins/models/models_standin.h"

namespace velmoria::router_invoke {
namespace {

using namespace std::chrono_literals;
using standin::models::ModelAnswer;
using standin::models::ModelsStandin;
using standin::models::Provider;
using Kind = ProviderError::Kind;

class Drivers : public ::testing::Test {
 protected:
  Context context_with(std::vector<std::pair<std::string, std::string>> extra = {}) const {
    auto env = std::make_shared<MapEnvironment>();
    // The trailing slash is there for the driver to absorb: the request must still arrive at
    // /v1/messages, not at a path with two slashes.
    env->set(std::string(kAnthropicUrlVariable), models_->api_url() + "/");
    env->set(std::string(kOpenAiUrlVariable), models_->api_url());
    env->set(std::string(kGeminiUrlVariable), models_->api_url());
    env->set(std::string(kOllamaPortVariable), std::to_string(models_->ollama_port()));
    for (auto& [k, v] : extra) env->set(k, v);
    return Context(env, std::make_shared<SystemClock>());
  }
  // Static, so the lambdas in the reply table can call it without capturing the fixture. The
  // effort is "high" in each request, yet the exact bodies compared below carry no effort.
  static ProviderRequest request(std::string model, std::string system = "S", std::string user = "U",
                                 std::uint32_t budget = 64) {
    return ProviderRequest{std::move(system), std::move(user), std::move(model), "high", budget};
  }
  // A served result turns into "<served>", so comparing it with an expected failure reports a
  // mismatch instead of reading error() from a result that has none.
  std::string failure(const ProviderResult& r) const { return r ? "<served>" : r.error().display(); }

  std::unique_ptr<ModelsStandin> models_ = ModelsStandin::start().value();
  Context context_ = context_with();
};

TEST_F(Drivers, AnthropicSendsTheSortedBodyAndReadsTheReply) {
  auto served = invoke_via_anthropic_api(context_, request("haiku"), "sk-ant");
  ASSERT_TRUE(served.has_value()) << served.error().display();
  auto sent = models_->requests_to("/v1/messages");
  ASSERT_EQ(sent.size(), 1u);
  // Bodies are compared as text, which works because the members are written in sorted order. The
  // budget of 64 becomes max_tokens, and the short name haiku becomes a dated id.
  EXPECT_EQ(sent[0].body,
            R"({"max_tokens":64,"messages":[{"content":"U","role":"user"}],"model":"claude-haiku-4-5-20251001",)"
            R"("system":[{"cache_control":{"type":"ephemeral"},"text":"S","type":"text"}]})");
  EXPECT_EQ(sent[0].header("x-api-key"), "sk-ant");
  EXPECT_EQ(sent[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(served->text, "Stand-in answer.");
  EXPECT_EQ(served->model, "haiku");  // the router's name, not the id sent
  EXPECT_EQ(served->input_tokens, 12u);
  EXPECT_EQ(served->output_tokens, 7u);
  EXPECT_EQ(served->cache_read_input_tokens, 0u);
  EXPECT_EQ(served->cache_creation_input_tokens, 0u);
  EXPECT_EQ(served->finish_reason, "end_turn");
  EXPECT_FALSE(served->account.has_value());

  // Short names are mapped and full ids pass through. The match is exact: "Opus" is not a known
  // short name, so it stays as it is.
  EXPECT_EQ(anthropic_model("opus"), "claude-opus-4-7-20251115");
  EXPECT_EQ(anthropic_model("claude-3-5-sonnet-20241022"), "claude-3-5-sonnet-20241022");
  EXPECT_EQ(anthropic_model("Opus"), "Opus");
}

// One row of the reply table. Both steps are functions, so a row does nothing until the loop has
// cleared what the row before left; arrange then runs ahead of call.
struct ReplyCase {
  std::string name;
  std::function<ProviderResult(const Context&)> call;
  std::function<void(ModelsStandin&)> arrange;
  // A leading "?" compares only the start of the failure's text and requires the kind
  // ShapeUnexpected, for messages whose ending is not fixed here.
  std::string expected;  // the failure's display text, or "=" followed by the text served
};

// For Anthropic only content[0] counts: of "first" and "second" just "first" is served, and text
// behind a tool_use block is not looked for. The member text decides, not type, as a block without
// a type is served. The long reply holds kMaxProviderReply letters plus its JSON frame, so it
// passes the bound by the frame's few bytes.
TEST_F(Drivers, EachReplyGivesItsAnswerOrItsClass) {
  auto anthropic = [](std::string model = "sonnet") {
    return [model](const Context& c) { return invoke_via_anthropic_api(c, request(model), "k"); };
  };
  auto openai = [](std::string model = "sonnet") {
    return [model](const Context& c) { return invoke_via_openai_api(c, request(model), "k"); };
  };
  auto gemini = [](std::string model = "gemini-flash") {
    return [model](const Context& c) { return invoke_via_gemini_api(c, request(model), "k"); };
  };
  // Each script answers a single request. Path, body and status are copied into the function
  // because it runs after the table is built.
  auto script = [](std::string path, std::string body, int status = 200) {
    return [path, body, status](ModelsStandin& m) { m.script({.path = path, .status = status, .body = body, .times = 1}); };
  };
  // gemini-flash is sent under the id gemini-3.5-flash, which is part of the path, so the scripts
  // have to use the mapped id.
  const std::string gemini_path = "/v1beta/models/gemini-3.5-flash:generateContent";
  // For rows whose model id is refused before a request is made, which leaves no reply to arrange.
  auto nothing = [](ModelsStandin&) {};
  // OpenAI's text pieces are joined, "wo" and "rd" to "word", but a refusal piece discards the
  // text before it, and the status must be completed. Gemini's "a" and "b" are joined across a
  // part without text. With the finish reason MAX_TOKENS the text "a" is there and is still not
  // served, so a cut-off answer does not pass for a whole one. Text made of blanks alone fails as
  // well.
  const std::vector<ReplyCase> cases{
      // Anthropic
      {"anthropic two blocks read the first", anthropic(),
       [](ModelsStandin& m) { m.answer(Provider::Anthropic, {.text = {"first", "second"}, .times = 1}); }, "=first"},
      {"anthropic first block not text", anthropic(),
       script("/v1/messages", R"({"content":[{"type":"tool_use"},{"type":"text","text":"later"}]})"),
       "response shape unexpected: missing content[0].text"},
      {"anthropic no usage", anthropic(), script("/v1/messages", R"({"content":[{"text":"t"}]})"), "=t"},
      {"anthropic 403", anthropic(), script("/v1/messages", "{}", 403), ProviderError::credential_invalid().display()},
      {"anthropic 429", anthropic(), script("/v1/messages", "{}", 429), ProviderError::out_of_quota().display()},
      {"anthropic 529", anthropic(), script("/v1/messages", "overloaded", 529),
       "provider returned non-2xx: 529: overloaded"},
      {"anthropic not JSON", anthropic(), script("/v1/messages", "<html>"), "?response shape unexpected: "},
      {"anthropic past the read bound", anthropic(),
       script("/v1/messages", R"({"content":[{"text":")" + std::string(kMaxProviderReply, 'a') + R"("}]})"),
       "response shape unexpected: reply longer than 8388608 bytes"},
      {"anthropic wrong member types", anthropic(), script("/v1/messages", R"({"content":{"text":"t"}})"),
       "response shape unexpected: missing content[0].text"},
      // OpenAI
      {"openai halves of a word", openai(),
       [](ModelsStandin& m) { m.answer(Provider::OpenAI, {.text = {"wo", "rd"}, .times = 1}); }, "=word"},
      {"openai refusal after text", openai(),
       script("/v1/responses", R"({"status":"completed","output":[{"content":[{"type":"output_text","text":"a"},
         {"type":"refusal","refusal":"no"}]}]})"),
       "provider returned refusal banner \u2014 falling through to fallback"},
      {"openai text not a string", openai(),
       script("/v1/responses", R"({"status":"completed","output":[{"content":[{"type":"output_text","text":7}]}]})"),
       "response shape unexpected: missing completed output text"},
      {"openai in progress", openai(), script("/v1/responses", R"({"status":"in_progress","output":[]})"),
       "response shape unexpected: OpenAI response was not complete"},
      {"openai not an object", openai(), script("/v1/responses", R"(["completed"])"),
       "response shape unexpected: OpenAI response was not complete"},
      {"openai no output", openai(), script("/v1/responses", R"({"status":"completed"})"),
       "response shape unexpected: missing output"},
      {"openai 429", openai(), script("/v1/responses", "{}", 429), ProviderError::out_of_quota().display()},
      // Gemini
      {"gemini parts around a non-text part", gemini(),
       script(gemini_path, R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"a"},{"inline":1},{"text":"b"}]}}]})"),
       "=ab"},
      {"gemini max tokens", gemini(),
       script(gemini_path, R"({"candidates":[{"finishReason":"MAX_TOKENS","content":{"parts":[{"text":"a"}]}}]})"),
       "response shape unexpected: Gemini response was not complete (MAX_TOKENS)"},
      {"gemini no candidate", gemini(), script(gemini_path, R"({"candidates":[]})"),
       "response shape unexpected: missing Gemini candidate"},
      {"gemini finish reason not text", gemini(), script(gemini_path, R"({"candidates":[{"finishReason":1}]})"),
       "response shape unexpected: missing Gemini finish reason"},
      {"gemini no parts", gemini(), script(gemini_path, R"({"candidates":[{"finishReason":"STOP","content":{}}]})"),
       "response shape unexpected: missing Gemini content parts"},
      {"gemini only blank text", gemini(),
       script(gemini_path, R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":" \n"}]}}]})"),
       "response shape unexpected: missing completed Gemini text"},
      {"gemini 401", gemini(), script(gemini_path, "{}", 401), ProviderError::credential_invalid().display()},
      {"gemini model with a slash", gemini("gemini/../x"), nothing, "response shape unexpected: invalid Gemini model id"},
      {"gemini model with two dots", gemini("gemini-..x"), nothing, "response shape unexpected: invalid Gemini model id"},
      {"gemini model with a space", gemini("gemini 2"), nothing, "response shape unexpected: invalid Gemini model id"},
      {"gemini model with a query", gemini("gemini?x=1"), nothing, "response shape unexpected: invalid Gemini model id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A script that was not used up could answer the next row, and the request list must start
    // empty for the check at the end of the loop.
    models_->clear_scripts();
    models_->clear_requests();
    c.arrange(*models_);
    auto result = c.call(context_);
    if (c.expected.starts_with("=")) {
      ASSERT_TRUE(result.has_value()) << result.error().display();
      EXPECT_EQ(result->text, c.expected.substr(1));
    } else if (c.expected.starts_with("?")) {
      ASSERT_FALSE(result.has_value());
      EXPECT_THAT(result.error().display(), ::testing::StartsWith(c.expected.substr(1)));
      EXPECT_EQ(result.error().kind(), Kind::ShapeUnexpected);
    } else {
      EXPECT_EQ(failure(result), c.expected);
    }
    // The row's name switches this check on, so a new row for a refused model id needs "gemini
    // model" in its name. The id becomes part of the request's path, where a slash or a question
    // mark would change the address, so no request may leave.
    if (c.name.find("gemini model") != std::string::npos) {
      EXPECT_TRUE(models_->requests().empty());
    }
  }
}

TEST_F(Drivers, OpenAiAndGeminiSendTheirModelsAndReadUsage) {
  auto openai = invoke_via_openai_api(context_, request("codex-default", "", "hi", 5), "sk-oa");
  ASSERT_TRUE(openai.has_value()) << openai.error().display();
  auto sent = models_->requests_to("/v1/responses");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"input":"hi","instructions":"","max_output_tokens":5,"model":"gpt-5","store":false})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-oa");
  // The id sent is reported here, whereas the Anthropic driver reports the name it was asked for.
  EXPECT_EQ(openai->model, "gpt-5");
  EXPECT_EQ(openai->cache_read_input_tokens, 0u);
  // No value here, where the Anthropic test expects 0: a count that is absent is kept apart from a
  // count of zero.
  EXPECT_FALSE(openai->cache_creation_input_tokens.has_value());
  EXPECT_EQ(openai->finish_reason, "completed");

  auto gemini = invoke_via_gemini_api(context_, request("gemini-flash", "S", "U", 9), "g-key");
  ASSERT_TRUE(gemini.has_value()) << gemini.error().display();
  auto gsent = models_->requests_to("/v1beta/models/gemini-3.5-flash:generateContent");
  ASSERT_EQ(gsent.size(), 1u);
  // The body has no model member, because Gemini takes the model from the path checked above.
  EXPECT_EQ(gsent[0].body,
            R"({"contents":[{"parts":[{"text":"U"}],"role":"user"}],"generationConfig":{"maxOutputTokens":9},)"
            R"("systemInstruction":{"parts":[{"text":"S"}]}})");
  EXPECT_EQ(gsent[0].header("x-goog-api-key"), "g-key");
  EXPECT_EQ(gemini->model, "gemini-3.5-flash");
  EXPECT_EQ(gemini->input_tokens, 12u);
  EXPECT_EQ(gemini->finish_reason, "STOP");
  EXPECT_TRUE(gemini_model_id_is_safe("gemini-2.5-pro"));

  // A reply without usage is still an answer: it is served, and the counts stay without a value
  // instead of becoming 0.
  models_->answer(Provider::Gemini, {.usage = std::nullopt, .times = 1});
  auto bare = invoke_via_gemini_api(context_, request("gemini-2.5-pro"), "g-key");
  ASSERT_TRUE(bare.has_value()) << bare.error().display();
  EXPECT_FALSE(bare->input_tokens.has_value());
  EXPECT_FALSE(bare->output_tokens.has_value());
}

TEST_F(Drivers, EmptyKeysAndRefusedEndpointsSendNothing) {
  EXPECT_EQ(failure(invoke_via_anthropic_api(context_, request("sonnet"), "")), "required API key missing: ANTHROPIC_API_KEY");
  EXPECT_EQ(failure(invoke_via_openai_api(context_, request("sonnet"), "")), "required API key missing: OPENAI_API_KEY");
  EXPECT_EQ(failure(invoke_via_gemini_api(context_, request("sonnet"), "")), "required API key missing: GEMINI_API_KEY");
  // Replaces the Anthropic address alone. Plain http to another host is turned down as a Transport
  // failure that names the variable to correct.
  Context insecure = context_with({{std::string(kAnthropicUrlVariable), "http://api.example.com"}});
  auto refused = invoke_via_anthropic_api(insecure, request("sonnet"), "k");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), Kind::Transport);
  EXPECT_THAT(refused.error().display(), ::testing::HasSubstr("VELMORIA_ANTHROPIC_API_URL refused"));
  EXPECT_TRUE(models_->requests().empty());
  // The key is in a header only: a refused key never shows in the failure.
  models_->accept_keys(Provider::Anthropic, {"good"});
  auto bad_key = invoke_via_anthropic_api(context_, request("sonnet"), "sk-secret-123");
  ASSERT_FALSE(bad_key.has_value());
  EXPECT_EQ(bad_key.error().kind(), Kind::CredentialInvalid);
}

TEST_F(Drivers, OllamaLearnsTheContextWindowOncePerModel) {
  // Two limits are given: the model's own 131072, and num_ctx 4096 on the second line of the
  // parameters. The smaller must turn up in the chat request. The model name belongs to this test
  // alone, because a learned window is kept for the process and would carry over.
  models_->set_ollama_model({.model = "llama-small-ctx",
                             .model_info = {{"llama.context_length", 131072}},
                             .parameters = "stop \"<eot>\"\nnum_ctx 4096"});
  auto first = invoke_via_ollama(context_, request("llama-small-ctx", "", "hi"));
  ASSERT_TRUE(first.has_value()) << first.error().display();
  auto chats = models_->requests_to("/api/chat");
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].body,
            R"({"messages":[{"content":"","role":"system"},{"content":"hi","role":"user"}],"model":"llama-small-ctx",)"
            R"("options":{"num_ctx":4096},"stream":false})");
  EXPECT_EQ(first->model, "llama-small-ctx");
  EXPECT_EQ(first->finish_reason, "stop");
  EXPECT_EQ(first->input_tokens, 12u);
  // The second chat has to reuse the window learned by the first, so /api/show still counts one
  // request after two chats.
  ASSERT_TRUE(invoke_via_ollama(context_, request("llama-small-ctx")).has_value());
  EXPECT_EQ(models_->requests_to("/api/show").size(), 1u);  // asked once

  models_->script({.path = "/api/chat", .body = R"({"message":"text"})", .times = 1});
  EXPECT_EQ(failure(invoke_via_ollama(context_, request("llama-small-ctx"))),
            "response shape unexpected: missing message.content");
  models_->script({.path = "/api/chat", .body = R"({"message":{"content":""}})", .times = 1});
  auto empty = invoke_via_ollama(context_, request("llama-small-ctx"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->text, "");
}

TEST_F(Drivers, OllamaNotRunningIsATransportFailureAndTheDefaultWindowStays) {
  // A port nothing listens on: the stand-in's own, once stopped.
  auto gone = ModelsStandin::start().value();
  const int port = gone->ollama_port();
  gone->stop();
  Context offline = context_with({{std::string(kOllamaPortVariable), std::to_string(port)}});
  // The window cannot be learned here, so the default is taken and recorded for this model name
  // even though the call fails.
  auto result = invoke_via_ollama(offline, request("model-seen-offline"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Kind::Transport);
  EXPECT_EQ(ollama_context_window(context_, "model-seen-offline"), 8192u);  // kept for the process
  EXPECT_TRUE(models_->requests_to("/api/show").empty());

  // The whole value has to be a number: 11434x is refused, not read as 11434.
  EXPECT_EQ(failure(invoke_via_ollama(context_with({{std::string(kOllamaPortVariable), "11434x"}}), request("m"))),
            "transport error: VELMORIA_OLLAMA_PORT is not a port number");
}

TEST(OllamaShow, ContextWindowRules) {
  struct Case {
    std::string name;
    std::string reply;
    std::optional<std::uint32_t> window;
  };
  // Names are taken in byte order, not in the order written: a.context_length comes before
  // b.context_length, so its 1000 is used and the 2.5 is ignored. The first name also settles a
  // failure: with 1.5 under a, the 1000 under b is not tried. Parameter lines differ, as num_ctx
  // -1 gives way to the next line's 2048. 4294967296 is one more than 32 bits can hold and gives
  // no value instead of wrapping to 0.
  const std::vector<Case> cases{
      {"both: the smaller", R"({"model_info":{"llama.context_length":131072},"parameters":"num_ctx 4096"})", 4096},
      {"info only", R"({"model_info":{"llama.context_length":131072},"parameters":"stop x"})", 131072},
      {"upper case, padded, plus sign", R"({"parameters":"NUM_CTX   +16384"})", 16384},
      {"negative skipped for the next line", R"({"parameters":"num_ctx -1\nnum_ctx 2048"})", 2048},
      {"first name in byte order decides", R"({"model_info":{"b.context_length":2.5,"a.context_length":1000}})", 1000},
      {"a fraction first gives nothing", R"({"model_info":{"a.context_length":1.5,"b.context_length":1000}})",
       std::nullopt},
      {"past u32", R"({"model_info":{"x.context_length":4294967296}})", std::nullopt},
      {"neither", R"({"license":"x"})", std::nullopt},
      {"parameters not text", R"({"parameters":["num_ctx 5"]})", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(context_window_from_show(Json::parse(c.reply)), c.window) << c.name;
}

}  // namespace
}  // namespace velmoria::router_invoke
