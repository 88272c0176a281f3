// Model failures read from providers' and programs' error texts: the class each reading gives,
// and the sentence of each class, which never carries the body it came from.
#include "cli_output/model_failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_output/cli_output.h"

namespace velmoria::cli_output {
namespace {

using Class = ModelFailureClass;

const std::string kExpired =
    R"(API Error: 401 {"type":"error","error":{"type":"authentication_error","message":"OAuth token has expired. )"
    R"(Please obtain a new token or refresh your existing token."},"request_id":"req_011CXa"})";

TEST(ModelFailureReading, EachProviderShapeReadsIntoItsClass) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<Class> expected;
    std::string reason;  // the provider's words the reading keeps
  };
  const std::vector<Case> cases{
      {"a program's expired sign-in", kExpired, Class::SignInEnded,
       "OAuth token has expired. Please obtain a new token or refresh your existing token"},
      {"the same line inside a result envelope",
       R"({"type":"result","subtype":"success","is_error":true,"result":"API Error: 529 {\"type\":\"error\",)"
       R"(\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}"})",
       Class::Overloaded, "Overloaded"},
      {"an expired token behind another status", R"(API Error: 400 {"error":{"message":"OAuth token has expired"}})",
       Class::SignInEnded, "OAuth token has expired"},
      {"an HTTP 529 from the messages API", R"(529: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       Class::Overloaded, "Overloaded"},
      {"an HTTP 503 without a body", "503: ", Class::Overloaded, ""},
      {"an OpenAI refusal",
       R"(400: {"error":{"message":"Invalid 'input': empty.","type":"invalid_request_error","param":null,"code":null}})",
       Class::Refused, "Invalid 'input': empty"},
      {"a Gemini limit by its status word alone", R"({"error":{"message":"Quota exceeded","status":"RESOURCE_EXHAUSTED"}})",
       Class::RateLimited, "Quota exceeded"},
      {"a Gemini code in the body", R"({"error":{"code":403,"message":"Permission denied","status":"PERMISSION_DENIED"}})",
       Class::Refused, "Permission denied"},
      {"Ollama's missing model", R"(404: {"error":"model \"llama9\" not found, try pulling it first"})", Class::Refused,
       "model \"llama9\" not found, try pulling it first"},
      {"a body cut short mid-message", R"(API Error: 403 {"type":"error","error":{"type":"permission_error","message":"Your org)",
       Class::Refused, "Your org"},
      {"a server error", R"(API Error: 500 {"type":"error","error":{"type":"api_error","message":"Internal server error"}})",
       Class::Trouble, "Internal server error"},
      {"Codex's status line", R"(unexpected status 429 Too Many Requests: {"error":{"message":"Slow down"}})",
       Class::RateLimited, "Slow down"},
      {"a status nobody classes", "302: moved", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reading = read_api_error(c.text);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(class_of(*reading), c.expected);
    EXPECT_EQ(reading->reason, c.reason);
  }
}

TEST(ModelFailureReading, TextThatIsNoProviderErrorIsNotRead) {
  for (std::string_view text : {"", "Not logged in · Please run /login", "the build failed at step 401",
                                "API Error: the request was aborted", "{\"answer\":\"529 apples\"}"})
    EXPECT_EQ(read_api_error(text), std::nullopt) << text;
}

TEST(ModelFailureReading, TheProgramsApiErrorLineClassesTheAccountWalk) {
  // A sign-in or a limit moves the walk on as such; any other status keeps its excerpt.
  EXPECT_EQ(classify_banner(kExpired), (CliFailure{CliFailureKind::CredentialInvalid, {}}));
  EXPECT_EQ(classify_banner(R"(API Error: 429 {"type":"error","error":{"type":"rate_limit_error","message":"slow down"}})"),
            (CliFailure{CliFailureKind::OutOfQuota, {}}));
  const auto busy = classify_banner(R"(API Error: 529 {"type":"error","error":{"type":"overloaded_error"}})");
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->kind, CliFailureKind::UnclassifiedRefusal);
  EXPECT_EQ(classify_api_error(busy->text), Class::Overloaded);
}

TEST(ModelFailureSentence, EachClassSaysWhatToDoAndNamesTheProviderAsTheMemberKnowsIt) {
  struct Case {
    Class failure;
    std::string provider;
    std::string reason;
    std::string expected;
  };
  const std::vector<Case> cases{
      {Class::SignInEnded, "claude-max", "",
       "Your Claude sign-in on this computer has expired. Sign in again in Connect's Claude section, then try again."},
      {Class::SignInEnded, "openai-api", "",
       "OpenAI refused this workspace's API key. Add a new one in Settings → AI models, then try again."},
      {Class::RateLimited, "google-gemini-api", "",
       "Gemini has reached its rate or usage limit for now. Wait a few minutes, or choose another model."},
      {Class::Overloaded, "anthropic-api", "",
       "Claude is overloaded right now. Try again in a minute, or choose another model."},
      {Class::Refused, "anthropic-api", "prompt is too long",
       "Claude refused this request: prompt is too long. Change the request or choose another model, then try again."},
      {Class::Refused, "ollama", "  ",
       "Ollama refused this request. Change the request or choose another model, then try again."},
      {Class::Trouble, "openai-codex", "",
       "Codex had a problem answering. Try again in a few minutes, or choose another model."},
      {Class::Unreachable, "openai-api", "",
       "Velmoria could not reach OpenAI. Check your internet connection, then try again."},
      {Class::Unreachable, "ollama", "",
       "Velmoria could not reach Ollama on this computer. Start Ollama, then try again."},
      {Class::Unreachable, "lmstudio", "",
       "Velmoria could not reach LM Studio on this computer. Start LM Studio, then try again."},
      {Class::Unreadable, "minimax", "",
       "Your AI provider answered in a form Velmoria could not read. Try again, or choose another model."},
  };
  for (const auto& c : cases) {
    const std::string said = model_failure_sentence(c.failure, c.provider, c.reason);
    EXPECT_EQ(said, c.expected);
    EXPECT_TRUE(is_model_failure_sentence(said)) << said;
  }
}

TEST(ModelFailureSentence, OnlyTheSentencesThemselvesAreRecognised) {
  for (std::string_view text :
       {"Claude is overloaded right now.", "Claude is overloaded right now. Try again in a minute, or choose another model. ",
        "Claude refused this requestX. Change the request or choose another model, then try again.",
        "Somebody is overloaded right now. Try again in a minute, or choose another model.", ""})
    EXPECT_FALSE(is_model_failure_sentence(text)) << text;
}

TEST(ModelFailureSentence, AnApiErrorLineBecomesItsSentenceAndNothingElseDoes) {
  EXPECT_EQ(api_error_sentence("claude-max", kExpired),
            "Your Claude sign-in on this computer has expired. Sign in again in Connect's Claude section, then try again.");
  const auto refused = api_error_sentence(
      "claude-max", R"(API Error: 400 {"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: 99999999 > 64000"}})");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, "Claude refused this request: max_tokens: 99999999 > 64000. Change the request or choose another "
                      "model, then try again.");
  EXPECT_EQ(refused->find('{'), std::string::npos);
  EXPECT_EQ(api_error_sentence("claude-max", "The model wrote a poem instead."), std::nullopt);
}

}  // namespace
}  // namespace velmoria::cli_output
