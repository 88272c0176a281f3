// The model providers' stand-in as the router's drivers meet it through libcurl: each provider's
// success and error shapes, the answers, keys and Ollama models a test sets, scripted failures,
// the LM Studio port, and the executable's output.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/child_process.h"
#include "runtime/http.h"
#include "standins/models/models_standin.h"
#include "support/standin_process.h"

namespace velmoria::standin::models {
namespace {

using runtime::HttpHeader;
using runtime::HttpRequest;

// What came back: a status and its JSON body, or the transport's failure.
struct Reply {
  int status = 0;
  Json body = {};
  std::string transport = {};  // non-empty: no reply
};

Reply send(const std::string& method, const std::string& url, std::optional<std::string> body,
           std::vector<HttpHeader> headers = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.timeout = timeout;
  r.headers = std::move(headers);
  if (body) {
    r.body = std::move(body);
    r.set_header("content-type", "application/json");
  }
  auto result = r.send();
  const runtime::HttpResponse* response = result ? &*result : result.error().reply();
  if (!response) return Reply{.transport = result.error().transport_text()};
  auto parsed = parse_json(response->body);
  return Reply{.status = response->status, .body = parsed ? *parsed : Json(response->body)};
}

Reply post(const std::string& url, const Json& body, std::vector<HttpHeader> headers = {}) {
  return send("POST", url, body.dump(), std::move(headers));
}

// The bodies the drivers send.
const Json kMessages = Json::parse(R"({"max_tokens":64,"messages":[{"content":"U","role":"user"}],
  "model":"claude-haiku-4-5-20251001","system":[{"cache_control":{"type":"ephemeral"},"text":"S","type":"text"}]})");
const Json kResponses =
    Json::parse(R"({"input":"U","instructions":"S","max_output_tokens":64,"model":"gpt-5-mini","store":false})");
const Json kGenerate = Json::parse(R"({"contents":[{"parts":[{"text":"U"}],"role":"user"}],
  "generationConfig":{"maxOutputTokens":64},"systemInstruction":{"parts":[{"text":"S"}]}})");
const Json kChat = Json::parse(R"({"messages":[{"content":"S","role":"system"},{"content":"U","role":"user"}],
  "model":"llama3.1","options":{"num_ctx":8192},"stream":false})");
const std::string kGeminiPath = "/v1beta/models/gemini-3.5-flash:generateContent";

const HttpHeader kAnthropicKey{"x-api-key", "sk-ant-1"};
const HttpHeader kAnthropicVersion{"anthropic-version", "2023-06-01"};
const HttpHeader kOpenAiKey{"Authorization", "Bearer sk-1"};
const HttpHeader kGeminiKey{"x-goog-api-key", "AIza-1"};

// One request and what its answer must hold: JSON pointers and their values, or absent members.
struct RouteCase {
  const char* name;
  std::string path;
  std::vector<HttpHeader> headers;
  std::string body;
  int status;
  std::vector<std::pair<std::string, Json>> holds;
  std::vector<std::string> lacks = {};
};

class ModelsStandinTest : public ::testing::Test {
 protected:
  void expect_cases(const std::string& base, const std::vector<RouteCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Reply reply = send("POST", base + c.path, c.body, c.headers);
      ASSERT_TRUE(reply.transport.empty()) << reply.transport;
      EXPECT_EQ(reply.status, c.status) << reply.body.dump();
      for (const auto& [pointer, value] : c.holds) {
        Json::json_pointer at(pointer);
        ASSERT_TRUE(reply.body.contains(at)) << pointer << " in " << reply.body.dump();
        EXPECT_EQ(reply.body[at], value) << pointer;
      }
      for (const auto& pointer : c.lacks) EXPECT_FALSE(reply.body.contains(Json::json_pointer(pointer))) << pointer;
    }
  }

  std::unique_ptr<ModelsStandin> standin_ = ModelsStandin::start().value();
  std::string api_ = standin_->api_url();
  std::string ollama_ = standin_->ollama_url();
};

TEST_F(ModelsStandinTest, AnthropicMessagesAnswerTheDriversShapeAndRefuseInTheirs) {
  Json streaming = kMessages;
  streaming["stream"] = true;
  Json no_budget = kMessages;
  no_budget.erase("max_tokens");
  expect_cases(api_, {
      {"success", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, kMessages.dump(), 200,
       {{"/type", "message"}, {"/model", "claude-haiku-4-5-20251001"}, {"/content/0/type", "text"},
        {"/content/0/text", "Stand-in answer."}, {"/stop_reason", "end_turn"}, {"/usage/input_tokens", 12},
        {"/usage/output_tokens", 7}, {"/usage/cache_read_input_tokens", 0}, {"/usage/cache_creation_input_tokens", 0}}},
      {"no key", "/v1/messages", {kAnthropicVersion}, kMessages.dump(), 401,
       {{"/type", "error"}, {"/error/type", "authentication_error"}}},
      {"no version", "/v1/messages", {kAnthropicKey}, kMessages.dump(), 400,
       {{"/error/type", "invalid_request_error"}, {"/error/message", "anthropic-version: header is required"}}},
      {"the OpenAI header is no Anthropic key", "/v1/messages", {kOpenAiKey, kAnthropicVersion}, kMessages.dump(), 401,
       {{"/error/type", "authentication_error"}}},
      {"not JSON", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, "{\"model\":", 400, {{"/type", "error"}, {"/error/type", "invalid_request_error"}}},
      {"not UTF-8", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, "\xff\xfe{", 400, {{"/error/type", "invalid_request_error"}}},
      {"not an object", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, "[]", 400, {{"/error/type", "invalid_request_error"}}},
      {"no max_tokens", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, no_budget.dump(), 400,
       {{"/error/message", "max_tokens: a positive integer is required"}}},
      {"asks for a stream", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, streaming.dump(), 400, {{"/error/type", "invalid_request_error"}}},
      {"unknown route", "/v1/messages/batches", {kAnthropicKey, kAnthropicVersion}, kMessages.dump(), 404, {{"/error/type", "not_found_error"}}},
  });
}

TEST_F(ModelsStandinTest, OpenAiResponsesAnswerTheDriversShapeAndRefuseInTheirs) {
  Json no_input = kResponses;
  no_input.erase("input");
  expect_cases(api_, {
      {"success", "/v1/responses", {kOpenAiKey}, kResponses.dump(), 200,
       {{"/status", "completed"}, {"/model", "gpt-5-mini"}, {"/output/0/type", "reasoning"},
        {"/output/1/type", "message"}, {"/output/1/content/0/type", "output_text"},
        {"/output/1/content/0/text", "Stand-in answer."}, {"/usage/input_tokens", 12},
        {"/usage/input_tokens_details/cached_tokens", 0}, {"/usage/output_tokens", 7}},
       {"/output/0/content"}},
      {"no key", "/v1/responses", {}, kResponses.dump(), 401,
       {{"/error/code", "invalid_api_key"}, {"/error/type", "invalid_request_error"}}},
      {"a key without Bearer", "/v1/responses", {{"Authorization", "sk-1"}}, kResponses.dump(), 401,
       {{"/error/code", "invalid_api_key"}}},
      {"not JSON", "/v1/responses", {kOpenAiKey}, "nope", 400, {{"/error/type", "invalid_request_error"}, {"/error/param", nullptr}}},
      {"no input", "/v1/responses", {kOpenAiKey}, no_input.dump(), 400, {{"/error/message", "input: a string or an array of items is required"}}},
  });
}

TEST_F(ModelsStandinTest, GeminiGenerateContentAnswersTheDriversShapeAndRefusesInItsOwn) {
  expect_cases(api_, {
      {"success, key in the header", kGeminiPath, {kGeminiKey}, kGenerate.dump(), 200,
       {{"/candidates/0/content/parts/0/text", "Stand-in answer."}, {"/candidates/0/content/role", "model"},
        {"/candidates/0/finishReason", "STOP"}, {"/usageMetadata/promptTokenCount", 12},
        {"/usageMetadata/candidatesTokenCount", 7}, {"/usageMetadata/cachedContentTokenCount", 0},
        {"/modelVersion", "gemini-3.5-flash"}}},
      {"success, key in the query", kGeminiPath + "?key=AIza-1", {}, kGenerate.dump(), 200,
       {{"/candidates/0/finishReason", "STOP"}}},
      {"no key", kGeminiPath, {}, kGenerate.dump(), 401, {{"/error/code", 401}, {"/error/status", "UNAUTHENTICATED"}}},
      {"a model id with a space", "/v1beta/models/gemini%203:generateContent", {kGeminiKey}, kGenerate.dump(), 400,
       {{"/error/status", "INVALID_ARGUMENT"}}},
      {"no contents", kGeminiPath, {kGeminiKey}, "{}", 400, {{"/error/code", 400}, {"/error/status", "INVALID_ARGUMENT"}}},
      {"not JSON", kGeminiPath, {kGeminiKey}, "{", 400, {{"/error/status", "INVALID_ARGUMENT"}}},
      {"a streaming method", "/v1beta/models/gemini-3.5-flash:streamGenerateContent", {kGeminiKey}, kGenerate.dump(), 404,
       {{"/error/status", "NOT_FOUND"}}},
  });
}

TEST_F(ModelsStandinTest, OllamaShowsModelsAndChatsOnlyWithoutStreaming) {
  Json streaming = kChat;
  streaming.erase("stream");
  expect_cases(ollama_, {
      {"show", "/api/show", {}, R"({"model":"llama3.1"})", 200,
       {{"/model_info/llama.context_length", 32768}, {"/details/family", "llama"}}},
      {"show by the older name", "/api/show", {}, R"({"name":"llama3.1"})", 200, {{"/model_info/general.architecture", "llama"}}},
      {"show without a model", "/api/show", {}, "{}", 400, {{"/error", "model is required"}}},
      {"chat", "/api/chat", {}, kChat.dump(), 200,
       {{"/model", "llama3.1"}, {"/message/role", "assistant"}, {"/message/content", "Stand-in answer."},
        {"/done_reason", "stop"}, {"/done", true}, {"/prompt_eval_count", 12}, {"/eval_count", 7}}},
      {"chat that would stream", "/api/chat", {}, streaming.dump(), 400, {}},
      {"chat that is not JSON", "/api/chat", {}, "{]", 400, {}},
      {"unknown route", "/api/generate", {}, kChat.dump(), 404, {{"/error", "404 page not found"}}},
  });
  EXPECT_TRUE(send("POST", ollama_ + "/api/chat", streaming.dump()).body["error"].is_string());
}

// The answer form lands in each provider's own members.
TEST_F(ModelsStandinTest, AnswersFillEachProvidersMembers) {
  const ModelAnswer answer{.text = {"a", "b"},
                           .usage = Usage{.input_tokens = 3, .output_tokens = 4, .cache_read_input_tokens = 5,
                                          .cache_creation_input_tokens = 6},
                           .finish = "MAX_TOKENS"};
  for (Provider p : {Provider::Anthropic, Provider::OpenAI, Provider::Gemini, Provider::Ollama}) standin_->answer(p, answer);
  expect_cases(api_, {
      {"anthropic", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, kMessages.dump(), 200,
       {{"/content/0/text", "a"}, {"/content/1/text", "b"}, {"/stop_reason", "MAX_TOKENS"},
        {"/usage/input_tokens", 3}, {"/usage/cache_read_input_tokens", 5}, {"/usage/cache_creation_input_tokens", 6}}},
      {"openai", "/v1/responses", {kOpenAiKey}, kResponses.dump(), 200,
       {{"/output/1/content/0/text", "a"}, {"/output/2/content/0/text", "b"}, {"/status", "MAX_TOKENS"},
        {"/usage/output_tokens", 4}, {"/usage/input_tokens_details/cached_tokens", 5}}},
      {"gemini", kGeminiPath, {kGeminiKey}, kGenerate.dump(), 200,
       {{"/candidates/0/content/parts/0/text", "a"}, {"/candidates/0/content/parts/1/text", "b"},
        {"/candidates/0/finishReason", "MAX_TOKENS"}, {"/usageMetadata/cachedContentTokenCount", 5}}},
  });
  expect_cases(ollama_, {{"ollama", "/api/chat", {}, kChat.dump(), 200,
                          {{"/message/content", "ab"}, {"/done_reason", "MAX_TOKENS"}, {"/prompt_eval_count", 3}, {"/eval_count", 4}}}});

  // No usage at all, and counts left out one by one.
  standin_->answer(Provider::Anthropic, ModelAnswer{.usage = std::nullopt});
  standin_->answer(Provider::OpenAI, ModelAnswer{.usage = Usage{.cache_read_input_tokens = std::nullopt}});
  standin_->answer(Provider::Gemini, ModelAnswer{.usage = std::nullopt});
  standin_->answer(Provider::Ollama, ModelAnswer{.usage = std::nullopt});
  expect_cases(api_, {
      {"anthropic without usage", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, kMessages.dump(), 200, {}, {"/usage"}},
      {"openai without cached tokens", "/v1/responses", {kOpenAiKey}, kResponses.dump(), 200, {{"/usage/input_tokens", 12}},
       {"/usage/input_tokens_details"}},
      {"gemini without usage", kGeminiPath, {kGeminiKey}, kGenerate.dump(), 200, {}, {"/usageMetadata"}},
  });
  expect_cases(ollama_, {{"ollama without counts", "/api/chat", {}, kChat.dump(), 200, {}, {"/prompt_eval_count", "/eval_count"}}});
}

TEST_F(ModelsStandinTest, QueuedAnswersComeFirstThenTheDefault) {
  auto text = [&] { return post(api_ + "/v1/messages", kMessages, {kAnthropicKey, kAnthropicVersion}).body["content"][0]["text"]; };
  standin_->answer(Provider::Anthropic, {.text = {"twice"}, .times = 2});
  standin_->answer(Provider::Anthropic, {.text = {"once"}, .times = 1});
  standin_->answer(Provider::Anthropic, {.text = {"from now on"}});
  EXPECT_EQ(text(), "twice");
  EXPECT_EQ(text(), "twice");
  EXPECT_EQ(text(), "once");
  EXPECT_EQ(text(), "from now on");
  EXPECT_EQ(text(), "from now on");
  standin_->reset_answers();
  EXPECT_EQ(text(), "Stand-in answer.");
}

// A failure answer is the provider's error shape with its text as the message, for `times` requests.
TEST_F(ModelsStandinTest, FailureAnswersUseTheProvidersErrorShape) {
  for (Provider p : {Provider::Anthropic, Provider::OpenAI, Provider::Gemini, Provider::Ollama})
    standin_->answer(p, {.text = {"slow down"}, .status = 429, .times = 1});
  const std::vector<RouteCase> api_cases = {
      {"anthropic", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, kMessages.dump(), 429,
       {{"/error/type", "rate_limit_error"}, {"/error/message", "slow down"}}},
      {"openai", "/v1/responses", {kOpenAiKey}, kResponses.dump(), 429,
       {{"/error/code", "rate_limit_exceeded"}, {"/error/message", "slow down"}}},
      {"gemini", kGeminiPath, {kGeminiKey}, kGenerate.dump(), 429,
       {{"/error/status", "RESOURCE_EXHAUSTED"}, {"/error/message", "slow down"}}},
  };
  expect_cases(api_, api_cases);
  expect_cases(ollama_, {{"ollama", "/api/chat", {}, kChat.dump(), 429, {{"/error", "slow down"}}}});
  for (const auto& c : api_cases) EXPECT_EQ(send("POST", api_ + c.path, c.body, c.headers).status, 200) << c.name;
  EXPECT_EQ(send("POST", ollama_ + "/api/chat", kChat.dump()).status, 200);
}

TEST_F(ModelsStandinTest, OnlyTheAcceptedKeysPass) {
  standin_->accept_keys(Provider::Anthropic, {"sk-ant-good"});
  standin_->accept_keys(Provider::OpenAI, {"sk-good"});
  standin_->accept_keys(Provider::Gemini, {"AIza-good"});
  expect_cases(api_, {
      {"anthropic other key", "/v1/messages", {kAnthropicKey, kAnthropicVersion}, kMessages.dump(), 401, {{"/error/type", "authentication_error"}}},
      {"anthropic accepted", "/v1/messages", {{"x-api-key", "sk-ant-good"}, kAnthropicVersion}, kMessages.dump(), 200, {}},
      {"openai other key", "/v1/responses", {kOpenAiKey}, kResponses.dump(), 401, {{"/error/code", "invalid_api_key"}}},
      {"openai accepted", "/v1/responses", {{"Authorization", "Bearer sk-good"}}, kResponses.dump(), 200, {}},
      {"gemini other key", kGeminiPath, {kGeminiKey}, kGenerate.dump(), 401, {{"/error/status", "UNAUTHENTICATED"}}},
      {"gemini accepted in the query", kGeminiPath + "?key=AIza-good", {}, kGenerate.dump(), 200, {}},
      // The refusal comes before the body is read, as the providers do.
      {"gemini other key, bad body", kGeminiPath, {kGeminiKey}, "{", 401, {}},
  });
  // Over HTTP, on either port; an empty list accepts any key again.
  EXPECT_EQ(post(ollama_ + "/__standin/keys", {{"provider", "openai"}, {"keys", Json::array()}}).status, 200);
  EXPECT_EQ(post(api_ + "/v1/responses", kResponses, {kOpenAiKey}).status, 200);
  EXPECT_EQ(post(api_ + "/__standin/keys", {{"provider", "anthropic"}, {"keys", {"sk-ant-1"}}}).status, 200);
  EXPECT_EQ(post(api_ + "/v1/messages", kMessages, {kAnthropicKey, kAnthropicVersion}).status, 200);
  EXPECT_EQ(post(api_ + "/v1/messages", kMessages, {{"x-api-key", "sk-ant-good"}, kAnthropicVersion}).status, 401);
}

TEST_F(ModelsStandinTest, OllamaModelsCarryTheirInfoOrAreMissing) {
  standin_->set_ollama_model({.model = "qwen3",
                              .model_info = Json{{"qwen3.context_length", 131072}},
                              .parameters = "num_ctx 4096"});
  ASSERT_EQ(post(ollama_ + "/__standin/ollama/models", {{"model", "gone"}, {"missing", true}}).status, 200);
  ASSERT_EQ(post(api_ + "/__standin/ollama/models", {{"model", "bare"}}).status, 200);
  expect_cases(ollama_, {
      {"set", "/api/show", {}, R"({"model":"qwen3"})", 200,
       {{"/model_info/qwen3.context_length", 131072}, {"/parameters", "num_ctx 4096"}}},
      {"without parameters", "/api/show", {}, R"({"model":"bare"})", 200, {{"/model_info", Json::object()}}, {"/parameters"}},
      {"others keep the default", "/api/show", {}, R"({"model":"llama3.1"})", 200, {{"/model_info/llama.context_length", 32768}}},
      {"missing on show", "/api/show", {}, R"({"model":"gone"})", 404, {{"/error", "model 'gone' not found"}}},
      {"missing on chat", "/api/chat", {}, R"({"model":"gone","messages":[],"stream":false})", 404, {}},
  });
}

// What the client sees of each scripted failure, through libcurl.
TEST_F(ModelsStandinTest, ScriptedFailuresReachTheClient) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    ScriptRule rule;
    std::string url;
    std::string body;
    std::vector<HttpHeader> headers;
    std::chrono::milliseconds timeout;
    int status;       // 0: no reply
    Json body_holds;  // the reply's body when a status is expected
  };
  const std::vector<Case> cases = {
      {"status", {.path = "/v1/messages", .status = 529, .body = R"({"type":"error","error":{"type":"overloaded_error","message":"overloaded"}})", .times = 1},
       api_ + "/v1/messages", kMessages.dump(), {kAnthropicKey, kAnthropicVersion}, 10s, 529, "overloaded_error"},
      {"drop", {.path = "/v1/responses", .action = ScriptRule::Action::Drop, .times = 1},
       api_ + "/v1/responses", kResponses.dump(), {kOpenAiKey}, 10s, 0, nullptr},
      {"cut", {.path = kGeminiPath, .action = ScriptRule::Action::Cut, .body = R"({"candidates":[{"content":)", .times = 1},
       api_ + kGeminiPath, kGenerate.dump(), {kGeminiKey}, 10s, 0, nullptr},
      {"delay past the client's limit", {.path = "/api/chat", .body = "{}", .delay = 2s, .times = 1},
       ollama_ + "/api/chat", kChat.dump(), {}, 200ms, 0, nullptr},
      {"an Ollama status on the Ollama port", {.path = "/api/show", .status = 500, .body = R"({"error":"boom"})", .times = 1},
       ollama_ + "/api/show", R"({"model":"m"})", {}, 10s, 500, "boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin_->script(c.rule);
    Reply reply = send("POST", c.url, c.body, c.headers, c.timeout);
    if (c.status == 0) {
      EXPECT_FALSE(reply.transport.empty()) << reply.status << " " << reply.body.dump();
    } else {
      EXPECT_EQ(reply.status, c.status);
      EXPECT_NE(reply.body.dump().find(c.body_holds.get<std::string>()), std::string::npos) << reply.body.dump();
    }
    // The rule was used once: the same request now gets the stand-in's own answer.
    EXPECT_EQ(send("POST", c.url, c.body, c.headers).status, 200);
  }
}

TEST_F(ModelsStandinTest, ADelayedAnswerArrivesAfterTheDelay) {
  standin_->script({.path = "/v1/messages", .body = R"({"content":[{"type":"text","text":"late"}]})",
                    .delay = std::chrono::milliseconds(300), .times = 1});
  auto started = std::chrono::steady_clock::now();
  Reply reply = post(api_ + "/v1/messages", kMessages, {kAnthropicKey, kAnthropicVersion});
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["content"][0]["text"], "late");

  // An answer in the provider's own shape, held back by the control route's delay_ms.
  ASSERT_EQ(post(api_ + "/__standin/answers",
                 {{"provider", "anthropic"}, {"text", "slow"}, {"times", 1}, {"delay_ms", 300}})
                .status,
            200);
  started = std::chrono::steady_clock::now();
  reply = post(api_ + "/v1/messages", kMessages, {kAnthropicKey, kAnthropicVersion});
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(reply.body["content"][0]["text"], "slow");
  EXPECT_EQ(reply.body["stop_reason"], "end_turn");
}

TEST_F(ModelsStandinTest, RecordsEveryRequestByPortAndPath) {
  post(api_ + "/v1/messages", kMessages, {kAnthropicKey, kAnthropicVersion});
  post(api_ + kGeminiPath + "?key=AIza-1", kGenerate);
  post(ollama_ + "/api/chat", kChat);
  ASSERT_TRUE(standin_->wait_for_requests("/api/chat", 1, std::chrono::seconds(5)));
  auto messages = standin_->requests_to("/v1/messages");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].header("x-api-key"), "sk-ant-1");
  EXPECT_EQ(Json::parse(messages[0].body), kMessages);
  auto gemini = standin_->requests_to(kGeminiPath);
  ASSERT_EQ(gemini.size(), 1u);
  EXPECT_EQ(gemini[0].target, kGeminiPath + "?key=AIza-1");
  EXPECT_EQ(standin_->requests_to("/api/chat").size(), 1u);
  EXPECT_EQ(standin_->requests().size(), 3u);
  // The Ollama port's log is read over HTTP on that port.
  Reply logged = send("GET", ollama_ + "/__standin/requests?path=/api/chat", std::nullopt);
  ASSERT_EQ(logged.body.size(), 1u);
  standin_->clear_requests();
  EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(ModelsStandinTest, ControlRoutesSetAnswersAndRefuseBadInput) {
  ASSERT_EQ(post(api_ + "/__standin/answers",
                 {{"provider", "gemini"}, {"text", {"x", "y"}}, {"usage", nullptr}, {"finish", "SAFETY"}, {"times", 1}})
                .status,
            200);
  Reply played = post(api_ + kGeminiPath, kGenerate, {kGeminiKey});
  EXPECT_EQ(played.body["candidates"][0]["content"]["parts"][1]["text"], "y");
  EXPECT_EQ(played.body["candidates"][0]["finishReason"], "SAFETY");
  EXPECT_FALSE(played.body.contains("usageMetadata"));
  EXPECT_EQ(post(api_ + kGeminiPath, kGenerate, {kGeminiKey}).body["candidates"][0]["finishReason"], "STOP");

  ASSERT_EQ(post(ollama_ + "/__standin/answers", {{"provider", "ollama"}, {"text", "local"}}).status, 200);
  EXPECT_EQ(post(ollama_ + "/api/chat", kChat).body["message"]["content"], "local");
  ASSERT_EQ(send("DELETE", api_ + "/__standin/answers", std::nullopt).status, 200);
  EXPECT_EQ(post(ollama_ + "/api/chat", kChat).body["message"]["content"], "Stand-in answer.");

  Reply urls = send("GET", api_ + "/__standin/urls", std::nullopt);
  EXPECT_EQ(urls.body["ollama"], ollama_);
  EXPECT_EQ(urls.body["lmstudio"], standin_->lmstudio_url());

  const std::vector<std::pair<std::string, Json>> refused = {
      {"answers", {{"provider", "mistral"}}},
      {"answers", {{"provider", "openai"}, {"usage", {{"input_tokens", -1}}}}},
      {"answers", {{"provider", "openai"}, {"text", 5}}},
      {"answers", {{"provider", "openai"}, {"times", -1}}},
      {"answers", {{"provider", "openai"}, {"delay_ms", -1}}},
      {"keys", {{"provider", "ollama"}, {"keys", Json::array()}}},
      {"keys", {{"provider", "openai"}, {"keys", "sk-1"}}},
      {"ollama/models", {{"model_info", 1}, {"parameters", 2}}},
      {"scripts", {{"path", "/v1/messages"}, {"action", "explode"}}},
  };
  for (const auto& [what, body] : refused) {
    Reply reply = post(api_ + "/__standin/" + what, body);
    EXPECT_EQ(reply.status, 400) << what << " " << body.dump();
    EXPECT_TRUE(reply.body["error"].is_string()) << reply.body.dump();
  }
  EXPECT_EQ(post(api_ + "/__standin/nothing", Json::object()).status, 404);
  // Control requests are never recorded.
  EXPECT_TRUE(standin_->requests_to("/__standin/answers").empty());
}

TEST_F(ModelsStandinTest, TheLmStudioPortOnlyAcceptsConnections) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(standin_->lmstudio_port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  EXPECT_EQ(send("GET", standin_->lmstudio_url() + "/v1/models", std::nullopt).status, 404);
  EXPECT_NE(standin_->lmstudio_port(), standin_->ollama_port());
}

TEST(ModelsStandinExecutable, PrintsTheApiOllamaAndLmStudioUrlsInThatOrder) {
  velmoria::testing::StandinProcess program(VELMORIA_STANDIN_MODELS_PATH, {"--port", "0"});
  const std::string api = program.next_line(), ollama = program.next_line(), lmstudio = program.next_line();
  ASSERT_TRUE(api.starts_with("http://127.0.0.1:")) << api;
  ASSERT_TRUE(ollama.starts_with("http://127.0.0.1:")) << ollama;
  ASSERT_TRUE(lmstudio.starts_with("http://127.0.0.1:")) << lmstudio;
  EXPECT_EQ(post(api + "/v1/messages", kMessages, {kAnthropicKey, kAnthropicVersion}).status, 200);
  EXPECT_EQ(post(ollama + "/api/chat", kChat).status, 200);
  EXPECT_EQ(send("GET", api + "/__standin/urls", std::nullopt).body["ollama"], ollama);
  EXPECT_EQ(program.stop(), 0);
}

TEST(ModelsStandinExecutable, RefusesBadOptions) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* says;
  };
  for (const auto& c : std::vector<Case>{{{"--ollama-port", "70000"}, 1, "--ollama-port wants a number"},
                                         {{"--lmstudio-port", "x"}, 1, "--lmstudio-port wants a number"},
                                         {{"--verbose"}, 2, "unknown option --verbose"}}) {
    std::vector<std::string> argv = {VELMORIA_STANDIN_MODELS_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildOptions options;
    options.timeout = std::chrono::seconds(20);
    auto run = run_child(argv, options);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exit_code, c.exit) << c.args[0];
    EXPECT_NE(run->stderr_text.find(c.says), std::string::npos) << run->stderr_text;
  }
}

}  // namespace
}  // namespace velmoria::standin::models
