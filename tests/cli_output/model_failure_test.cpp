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
       Class::NotPermitted, "Permission denied"},
      {"Ollama's missing model", R"(404: {"error":"model \"llama9\" not found, try pulling it first"})", Class::Refused,
       "model \"llama9\" not found, try pulling it first"},
      {"a body cut short mid-message", R"(API Error: 403 {"type":"error","error":{"type":"permission_error","message":"Your org)",
       Class::NotPermitted, "Your org"},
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

TEST(ModelFailureReading, EachClassIsReadByItsWordAsWellAsItsStatus) {
  struct Case {
    std::string name;
    std::string text;
    Class expected;
  };
  const std::vector<Case> cases{
      {"Anthropic's 402", R"(402: {"type":"error","error":{"type":"billing_error","message":"Your credit balance is too low."}})",
       Class::Billing},
      {"the low balance under a 400", R"(API Error: 400 {"type":"error","error":{"type":"invalid_request_error",)"
       R"("message":"Your credit balance is too low to access the Anthropic API."}})", Class::Billing},
      {"a billing word without a status", R"({"error":{"type":"billing_error","message":"Plan lapsed"}})", Class::Billing},
      {"a bare 402", "402: ", Class::Billing},
      {"a permission error under a 400", R"(400: {"type":"error","error":{"type":"permission_error","message":"No"}})",
       Class::NotPermitted},
      {"a 403 with a permission word", R"(API Error: 403 {"type":"error","error":{"type":"permission_error","message":"x"}})",
       Class::NotPermitted},
      {"an expired sign-in under a 403 is still a sign-in", R"(403: {"error":{"type":"authentication_error","message":"x"}})",
       Class::SignInEnded},
      {"Codex's timeout", "unexpected status 408 Request Timeout: ", Class::Trouble},
      {"a program's 410", R"(API Error: 410 {"error":{"message":"gone"}})", Class::Trouble},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_api_error(c.text), c.expected) << c.name;
}

TEST(ModelFailureReading, AMessageIsDecodedAndAnUpstreamBodyInItReadForItsOwnMessage) {
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"an upstream body as the message",
       R"(API Error: 400 {"type":"error","error":{"type":"invalid_request_error","message":"{\"type\":\"error\",)"
       R"(\"error\":{\"type\":\"invalid_request_error\",\"message\":\"prompt is too long\"}}"}})",
       "prompt is too long"},
      {"an upstream body after words", R"(400: {"error":{"message":"upstream said: {\"error\":{\"message\":\"no such model\"}}"}})",
       "no such model"},
      {"a body three deep",
       R"(400: {"error":{"message":"{\"error\":{\"message\":\"{\\\"error\\\":{\\\"message\\\":\\\"deep\\\"}}\"}}"}})", "deep"},
      {"a lone brace", R"(API Error: 400 {"type":"error","error":{"type":"invalid_request_error","message":"{"}})", ""},
      {"words and a brace", R"(400: {"error":{"message":"bad input: {"}})", "bad input"},
      {"an upstream body cut short", R"(400: {"error":{"message":"upstream: {\"error\":{\"message\":\"cut her)", "cut her"},
      {"a complete upstream body in a body cut short", R"(400: {"error":{"message":"{\"error\":{\"message\":\"whole\"}}", "x)",
       "whole"},
      {"a body of the whole message cut short", R"(API Error: 400 {"error":{"message":"{\"type\":\"error\",\"error\"")", ""},
      {"escapes decoded", R"(400: {"error":{"message":"caf\u00e9 \ud83d\ude00 line\nnext"}})", "café 😀 line next"},
      {"an escaped address masked", R"(403: {"error":{"message":"no seat for ada\u0040example.com"}})", "no seat for <email>"},
      {"an address escaped in a body cut short", R"(403: {"error":{"message":"no seat for ada\u0040example.com)",
       "no seat for <email>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reading = read_api_error(c.text);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->reason, c.reason);
    const auto said = api_error_sentence("anthropic-api", c.text);
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(said->find('{'), std::string::npos) << *said;
    EXPECT_TRUE(is_model_failure_sentence(*said)) << *said;
  }
}

TEST(ModelFailureReading, NoCredentialAProviderEchoesReachesTheReason) {
  const std::vector<std::string> credentials{
      "sk-proj-4fJ9aK2mQ7xZ1vB8",
      "sk-ant-api03-Zx9",
      "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
      "AIzaSyD3fG7h",
      "ya29.a0AfH6SMBx3kQ",
      "ghp_4fJ9aK2m",
      "xoxb-1234-abcd",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln",
  };
  for (const auto& credential : credentials) {
    SCOPED_TRACE(credential);
    for (const std::string& message : {"Incorrect API key provided: " + credential + ".", "Authorization: Bearer " + credential,
                                       "key \\\"" + credential + "\\\" refused"}) {
      for (const std::string& text :
           {R"(400: {"error":{"message":")" + message + R"(","type":"invalid_request_error"}})",
            R"(API Error: 404 {"type":"error","error":{"type":"not_found_error","message":")" + message + R"("}})",
            R"(API Error: 404 {"type":"error","error":{"type":"not_found_error","message":")" + message}) {
        const auto reading = read_api_error(text);
        ASSERT_TRUE(reading.has_value()) << text;
        EXPECT_EQ(reading->reason.find(credential), std::string::npos) << reading->reason;
        const auto said = api_error_sentence("anthropic-api", text);
        ASSERT_TRUE(said.has_value());
        EXPECT_EQ(said->find(credential), std::string::npos) << *said;
      }
    }
  }
  // A caller's own reason is masked too.
  const std::string said = model_failure_sentence(Class::Refused, "openai-api", "key sk-proj-4fJ9aK2mQ7xZ1vB8 {\"x\":1}");
  EXPECT_EQ(said, "OpenAI refused this request: key [redacted]. Change the request or choose another model, then try again.");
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
       "OpenAI refused this workspace's API key. Add a new one in Settings → Models, keys and agents, then try again."},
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
      {Class::Billing, "anthropic-api", "Your credit balance is too low",
       "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
       "billing settings, or choose another model."},
      {Class::NotPermitted, "claude-max", "Your organization has no access to opus",
       "Claude did not permit this request: Your organization has no access to opus. Check what the account may use, or "
       "choose another model."},
      {Class::NotPermitted, "google-gemini-api", "",
       "Gemini did not permit this request. Check what the account may use, or choose another model."},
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
        "Claude refused this request: {\"x\":1}. Change the request or choose another model, then try again.",
        "Claude did not permit this request: {. Check what the account may use, or choose another model.",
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
  // A status no class names is trouble, never the program's line as it came.
  EXPECT_EQ(api_error_sentence("openai-codex", "unexpected status 408 Request Timeout: {\"error\":{}}"),
            "Codex had a problem answering. Try again in a few minutes, or choose another model.");
  EXPECT_EQ(api_error_sentence("claude-max", R"(API Error: 402 {"type":"error","error":{"type":"billing_error",)"
                                             R"("message":"Your credit balance is too low to access the API."}})"),
            "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the "
            "account's billing settings, or choose another model.");
}

}  // namespace
}  // namespace velmoria::cli_output
