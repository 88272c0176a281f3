// What the member reads when a model fails: provider replies and the member's program output,
// through the driver's classification and the attempt's failure table, end as one sentence with
// its way forward, never the provider's JSON, a status code or the account slot's name.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "router_invoke/attempt.h"
#include "router_invoke/audit_row.h"
#include "router_invoke/claude_route.h"
#include "router_invoke/decision.h"
#include "router_invoke/provider.h"
#include "support/echoed_secrets.h"
#include "support/named_secrets.h"

namespace velmoria::router_invoke {
namespace {

using Kind = IpcError::Kind;

// Turns raw model failures into the sentence a member reads and the text an audit row keeps, and
// checks both. The body helpers build provider JSON or program output, failure_of() sends it
// through classify_http_error() or read_claude_max_run(), and the resulting ProviderError goes to
// attempt_failure_error() for the sentence and, as its display() text, to audit_payload() for the
// row. The table test fixes the wording and kind for each failure. The later tests put secrets or
// ordinary words into a 400 body, some of them across its 200-character cut, and check what is
// left.
struct HttpFailure {
  int status = 0;  // 0: no reply at all
  std::string body;
};
// What the program left behind: its two output streams and its exit code. The table gives only the
// streams, so its runs exit with 1.
struct ProgramRun {
  std::string out, err;
  int exit = 1;
};

// A body as each provider writes it.
std::string anthropic_body(std::string_view type, std::string_view message) {
  return Json{{"type", "error"}, {"error", Json{{"type", type}, {"message", message}}}, {"request_id", "req_011CXa"}}
      .dump();
}
// `code` is JSON null unless given, so a body without a code still has the member, as it does for
// `param`.
std::string openai_body(std::string_view type, std::string_view message, Json code = nullptr) {
  return Json{{"error", Json{{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}}.dump();
}
// The envelope as the program prints it when the provider answered with a status.
std::string status_envelope(int status, std::string_view result) {
  // The status stands twice in most uses: as a number in `api_error_status` and again in the text
  // of `result`. With "Forbidden" as the text, the number is the only sign of a 403.
  return Json{{"type", "result"}, {"subtype", "success"}, {"is_error", true}, {"api_error_status", status},
              {"num_turns", 1}, {"result", result}}
      .dump();
}
// The envelope without a status member: a status can then be read only from the text of `result`,
// such as "API Error: 529 ...". `subtype` says success although `is_error` is true, so `subtype`
// cannot be used to tell a failure.
std::string result_envelope(std::string_view result) {
  return Json{{"type", "result"}, {"subtype", "success"}, {"is_error", true}, {"duration_ms", 1841},
              {"duration_api_ms", 0}, {"num_turns", 1}, {"session_id", "5d0ac2e4-29a6-4a44-a0b8-7e1b2f2a9c11"},
              {"total_cost_usd", 0}, {"result", result}}
      .dump();
}

// Gives the ProviderError that the real classification makes of a source. An HttpFailure goes
// through the HTTP classifier and a ProgramRun through the reader of the program's output, so the
// tests depend on both and not on errors built by hand.
ProviderError failure_of(const std::string& provider, const std::variant<HttpFailure, ProgramRun>& source) {
  if (const auto* http = std::get_if<HttpFailure>(&source)) {
    runtime::HttpResponse reply;
    reply.status = static_cast<std::uint16_t>(http->status);
    reply.body = http->body;
    // Status 0 becomes a transport error and the reply goes unused. Any other number becomes a
    // status error that carries the reply, body included, since the wording depends on both.
    runtime::HttpResult result =
        http->status == 0 ? runtime::HttpResult(std::unexpected(runtime::HttpError::transport("Connection refused")))
                          : runtime::HttpResult(std::unexpected(runtime::HttpError::status(std::move(reply))));
    auto classified = classify_http_error(std::move(result));
    EXPECT_FALSE(classified.has_value());
    // EXPECT is used above because ASSERT needs a function that returns void. The test therefore
    // runs on, and this made-up error keeps error() from being read on a result that holds a
    // value.
    return classified ? ProviderError::shape_unexpected("no failure") : classified.error();
  }
  const auto& run = std::get<ProgramRun>(source);
  // The exit code is passed along with both streams, as the message can be in either: the
  // permission case writes to `err`, the others to `out`.
  MaxCommandOutcome outcome = read_claude_max_run(shell::ShellOutput{run.out, run.err, run.exit}, "sonnet");
  EXPECT_FALSE(outcome.outcome.has_value());
  if (outcome.outcome) return ProviderError::shape_unexpected("no failure");
  // Read only after the check above, because error() on a result that holds a value is undefined.
  ProviderError error = outcome.outcome.error();
  // The account walk names the slot that refused last: the program's own sign-in.
  if (provider == "claude-max" && error.kind() == ProviderError::Kind::UnclassifiedRefusal && !error.account())
    return ProviderError::unclassified_refusal(error.text(), "default");
  // A failure the driver did classify, or a refusal that already names its account, goes on
  // unchanged.
  return error;
}

TEST(ModelFailureSentences, EveryProviderAndProgramFailureReadsAsASentence) {
  // The same body is used on two routes with different results: on "anthropic-api" it means a
  // refused key and gives kClaudeKeyRefused, while from "claude-max" it means an expired sign-in
  // and gives Kind::NeedsReauth.
  const std::string expired = anthropic_body(
      "authentication_error", "OAuth token has expired. Please obtain a new token or refresh your existing token.");
  // Shared by the HTTP 529 and the program's "API Error: 529", which must end in the same
  // sentence.
  const std::string overloaded = anthropic_body("overloaded_error", "Overloaded");
  struct Case {
    std::string name;
    std::string provider;
    std::variant<HttpFailure, ProgramRun> source;
    // Compared apart from the sentence, which is taken without the prefix that shows the kind.
    Kind kind;
    std::string sentence;
  };
  // The status alone does not decide the sentence. A 403 with a permission message reads as "did
  // not permit", but with an empty body or `authentication_error` it reads as a refused key, or as
  // an expired sign-in for "claude-max". Credit that is too low gives one sentence under both 402
  // and 400. A program status with no class of its own, such as 408, becomes "had a problem
  // answering", while words with no status at all, such as "Server busy.", give MaxPoolExhausted
  // and are quoted.
  const std::vector<Case> cases{
      {"expired OAuth on the key route", "anthropic-api", HttpFailure{401, expired}, Kind::Shell,
       std::string(kClaudeKeyRefused)},
      {"invalid key", "openai-api",
       HttpFailure{401, openai_body("invalid_request_error", "Incorrect API key provided: sk-proj-****", "invalid_api_key")},
       Kind::Shell, std::string(kOpenAiKeyRefused)},
      {"403 on a key route reads by its word", "google-gemini-api",
       HttpFailure{403, R"({"error":{"code":403,"message":"Permission denied","status":"PERMISSION_DENIED"}})"},
       Kind::Shell, "Gemini did not permit this request: Permission denied. Check what the account may use, or choose "
                    "another model."},
      {"403 saying nothing is a refused key", "google-gemini-api", HttpFailure{403, ""}, Kind::Shell,
       std::string(kGeminiKeyRefused)},
      {"403 with a sign-in word is a refused key", "anthropic-api",
       HttpFailure{403, anthropic_body("authentication_error", "invalid x-api-key")}, Kind::Shell,
       std::string(kClaudeKeyRefused)},
      {"402 out of credit", "anthropic-api",
       HttpFailure{402, anthropic_body("billing_error", "Your credit balance is too low to access the Anthropic API.")},
       Kind::Shell,
       "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
       "billing settings, or choose another model."},
      {"out of credit under a 400", "anthropic-api",
       HttpFailure{400, anthropic_body("invalid_request_error", "Your credit balance is too low to access the API.")},
       Kind::Shell,
       "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
       "billing settings, or choose another model."},
      {"a refusal echoing the key and a secret", "openai-api",
       HttpFailure{404, openai_body("invalid_request_error",
                                    "No bucket wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY for sk-proj-4fJ9aK2mQ7xZ1vB8, "
                                    "Bearer ya29.a0AfH6SMBx3kQ, ada\\u0040example.com")},
       Kind::Shell,
       "OpenAI refused this request: No bucket [redacted] for [redacted], Bearer [redacted], <email>. Change the request "
       "or choose another model, then try again."},
      {"an upstream's body as the message", "anthropic-api",
       HttpFailure{400, anthropic_body("invalid_request_error",
                                       R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long"}})")},
       Kind::Shell,
       "Claude refused this request: prompt is too long. Change the request or choose another model, then try again."},
      {"400 refused with its reason", "anthropic-api",
       HttpFailure{400, anthropic_body("invalid_request_error", "messages: text content blocks must be non-empty")},
       Kind::Shell,
       "Claude refused this request: messages: text content blocks must be non-empty. Change the request or choose "
       "another model, then try again."},
      {"rate limit on a key", "openai-api",
       HttpFailure{429, openai_body("requests", "Rate limit reached for gpt-5-mini", "rate_limit_exceeded")}, Kind::Shell,
       "OpenAI has reached its rate or usage limit for now. Wait a few minutes, or choose another model."},
      {"529 overloaded", "anthropic-api", HttpFailure{529, overloaded}, Kind::Shell,
       "Claude is overloaded right now. Try again in a minute, or choose another model."},
      {"503 unavailable", "google-gemini-api",
       HttpFailure{503, R"({"error":{"code":503,"message":"The model is overloaded.","status":"UNAVAILABLE"}})"},
       Kind::Shell, "Gemini is overloaded right now. Try again in a minute, or choose another model."},
      {"500 on the provider's side", "openai-api", HttpFailure{500, openai_body("server_error", "The server had an error")},
       Kind::Shell, "OpenAI had a problem answering. Try again in a few minutes, or choose another model."},
      {"connection refused", "anthropic-api", HttpFailure{0, ""}, Kind::Shell,
       "Velmoria could not reach Claude. Check your internet connection, then try again."},
      {"Ollama down", "ollama", HttpFailure{0, ""}, Kind::Shell,
       "Velmoria could not reach Ollama on this computer. Start Ollama, then try again."},
      {"Ollama's missing model", "ollama", HttpFailure{404, R"({"error":"model 'llama9' not found, try pulling it first"})"},
       Kind::Shell,
       "Ollama refused this request: model 'llama9' not found, try pulling it first. Change the request or choose "
       "another model, then try again."},
      {"the program's expired sign-in", "claude-max", ProgramRun{"API Error: 401 " + expired, ""}, Kind::NeedsReauth,
       "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect and "
       "re-authenticate the account, or switch to a lighter model."},
      {"the program's expired sign-in in its result envelope", "claude-max",
       ProgramRun{result_envelope("API Error: 401 " + expired), ""}, Kind::NeedsReauth,
       "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect and "
       "re-authenticate the account, or switch to a lighter model."},
      {"the program's overload in its result envelope", "claude-max",
       ProgramRun{result_envelope("API Error: 529 " + overloaded), ""}, Kind::Shell,
       "Claude is overloaded right now. Try again in a minute, or choose another model."},
      {"the program's request it may not make", "claude-max",
       ProgramRun{"", "API Error: 403 " + anthropic_body("permission_error", "Your organization has no access to opus")},
       Kind::Shell,
       "Claude did not permit this request: Your organization has no access to opus. Check what the account may use, or "
       "choose another model."},
      {"the program's account out of credit", "claude-max",
       ProgramRun{result_envelope("API Error: 402 " + anthropic_body("billing_error", "Your credit balance is too low.")), ""},
       Kind::Shell,
       "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
       "billing settings, or choose another model."},
      {"the program's 403 with its status beside it", "claude-max",
       ProgramRun{status_envelope(403, "API Error: 403 " + anthropic_body("permission_error", "Your organization has no "
                                                                                             "access to opus")),
                  ""},
       Kind::Shell,
       "Claude did not permit this request: Your organization has no access to opus. Check what the account may use, or "
       "choose another model."},
      {"the program's 402 with its status beside it", "claude-max",
       ProgramRun{status_envelope(402, "API Error: 402 " + anthropic_body("billing_error", "Your credit balance is too "
                                                                                          "low.")),
                  ""},
       Kind::Shell,
       "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
       "billing settings, or choose another model."},
      {"the program's 403 of a sign-in with its status beside it", "claude-max",
       ProgramRun{status_envelope(403, "API Error: 403 " + expired), ""}, Kind::NeedsReauth,
       "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect and "
       "re-authenticate the account, or switch to a lighter model."},
      {"the program's bare 403 status is a sign-in", "claude-max", ProgramRun{status_envelope(403, "Forbidden"), ""},
       Kind::NeedsReauth,
       "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect and "
       "re-authenticate the account, or switch to a lighter model."},
      {"the program's 401 status", "claude-max", ProgramRun{status_envelope(401, "API Error: 401 " + expired), ""},
       Kind::NeedsReauth,
       "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect and "
       "re-authenticate the account, or switch to a lighter model."},
      {"the program's status no class names", "claude-max",
       ProgramRun{"API Error: 408 " + anthropic_body("timeout_error", "Request timed out"), ""}, Kind::Shell,
       "Claude had a problem answering. Try again in a few minutes, or choose another model."},
      {"the program's words nobody classes", "claude-max", ProgramRun{"Server busy.", ""}, Kind::MaxPoolExhausted,
       "Every linked Claude Max account was tried and each one refused. One of them returned an error Velmoria could not "
       "classify. It said: \"Server busy\". Open Connect to check each account, or try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The provider id is passed twice: failure_of() uses it to decide whether to add the slot
    // name, and attempt_failure_error() to choose the name and wording the member sees.
    const IpcError error = attempt_failure_error(c.provider, failure_of(c.provider, c.source));
    EXPECT_EQ(error.kind(), c.kind);
    const std::string said = error.without_kind_prefix();
    EXPECT_EQ(said, c.sentence);
    // Traces of the raw input that no sentence may hold: JSON braces, the quoted slot name set in
    // failure_of(), error type names, status numbers and the beginnings of the echoed secrets.
    // Since the exact sentence was compared above, this list mainly guards the expected texts
    // themselves when a case is added or edited.
    for (std::string_view raw : {"{", "\"default\"", "_error", "401", "402", "403", "408", "429", "529", "503", "API Error",
                                 "sk-proj-", "wJalr", "ya29.", "@example"})
      EXPECT_EQ(said.find(raw), std::string::npos) << raw;
    // The route decision shows each as it is, instead of its summed failure.
    EXPECT_EQ(honest_route_failure(error, std::nullopt), error);
  }
}

using velmoria::testing::EchoedSecret;
using velmoria::testing::echoed_secrets;

// A 400 whose message holds `secret` so that the first 200 characters of the body end `inside`
// characters into it.
std::string body_cut_inside(const EchoedSecret& echoed, std::size_t inside) {
  // Builds the whole body for a given length of filler. Each filler character adds exactly one
  // byte before the secret, which is what makes the sum below work.
  auto body_with = [&](std::size_t filler) {
    return anthropic_body("invalid_request_error",
                          std::string(filler, 'w') + " " + echoed.lead + echoed.secret + " is not valid here");
  };
  // Where the secret begins when there is no filler. It is searched for in the dumped JSON, so it
  // must hold nothing that JSON escapes, such as a quote or a backslash; otherwise find() would
  // not see it.
  const std::size_t start = body_with(0).find(echoed.secret);
  // Moves the secret's beginning to 200 - inside. If it begins at 60 without filler and `inside`
  // is 5, the filler is 135 and the secret begins at 195, so the first 200 bytes hold five of its
  // bytes. The types are unsigned, so inside + start must not exceed 200 or the subtraction wraps
  // round.
  const std::size_t filler = 200 - inside - start;
  std::string body = body_with(filler);
  // Confirms the position in the finished body, so a change in the body's layout fails here and
  // not as a puzzling result in a caller.
  EXPECT_EQ(body.find(echoed.secret) + inside, 200u);
  return body;
}

// What stays of a secret in `said`: its first four characters are enough to tell.
bool keeps_part_of(std::string_view said, std::string_view secret) { return said.find(secret.substr(0, 4)) != std::string_view::npos; }

// Tries every place at which the cut can split a secret. A secret cut short may no longer have the
// shape by which it would be recognized, so each length is tested, in the sentence, in the error's
// own text and in the audit row.
TEST(ModelFailureSentences, ASecretAcrossTheBodysCutLeavesNoPartInTheSentenceOrTheRow) {
  for (const EchoedSecret& echoed : echoed_secrets()) {
    // Runs from 1 to size - 1, so at least one byte of the secret lies on each side of the cut. A
    // secret of 20 bytes gives 19 bodies.
    for (std::size_t inside = 1; inside < echoed.secret.size(); ++inside) {
      SCOPED_TRACE(std::string(echoed.what) + ", cut " + std::to_string(inside) + " characters in");
      const ProviderError failure = failure_of("anthropic-api", HttpFailure{400, body_cut_inside(echoed, inside)});
      // The sentence is made from the ProviderError, after the classifier has handled the body, so
      // the cut and the redaction are tested in the order in which they really happen.
      const std::string said = attempt_failure_error("anthropic-api", failure).without_kind_prefix();
      EXPECT_FALSE(keeps_part_of(said, echoed.secret)) << said;
      // display() is checked on its own because it is also the text handed to the row below.
      EXPECT_FALSE(keeps_part_of(failure.display(), echoed.secret)) << failure.display();
      // The provider's own words before it still reach the member.
      EXPECT_TRUE(said.starts_with("Claude refused this request: www")) << said;
      AuditRowInput row;
      row.outcome = AttemptOutcome::failure(failure.display());
      // The payload is read back from its JSON, so the check sees the string as the row would hold
      // it, with the "err:" that marks a failure.
      const std::string outcome = audit_payload(row)["outcome"].get<std::string>();
      EXPECT_FALSE(keeps_part_of(outcome, echoed.secret)) << outcome;
      EXPECT_TRUE(outcome.starts_with("err:provider returned non-2xx: 400: invalid_request_error: www")) << outcome;
    }
  }
}

// A provider that quotes a secret given by a name that surely means one (a password of words, a
// bearer of letters, a key broken apart) shows none of it in the member's sentence or the row;
// what is no literal after the same names reaches both whole.
TEST(ModelFailureSentences, ASecretGivenBySureNameLeavesNothingInTheSentenceOrTheRow) {
  // Sends one message through a 400 and returns the member's sentence first and the row's outcome
  // second. Both come from the same ProviderError, so a difference between them comes from the
  // steps after classification.
  auto fail_with = [](const std::string& message) {
    const ProviderError failure =
        failure_of("anthropic-api", HttpFailure{400, anthropic_body("invalid_request_error", message)});
    AuditRowInput row;
    row.outcome = AttemptOutcome::failure(failure.display());
    return std::pair{attempt_failure_error("anthropic-api", failure).without_kind_prefix(),
                     audit_payload(row)["outcome"].get<std::string>()};
  };
  for (const auto& c : velmoria::testing::named_secrets()) {
    SCOPED_TRACE(c.what);
    // `in` is the full message and `secret` the part of it that must disappear; the message is
    // short of any forced cut, unlike in the test before.
    const auto [said, outcome] = fail_with(c.in);
    EXPECT_EQ(said.find(c.secret), std::string::npos) << said;
    EXPECT_EQ(outcome.find(c.secret), std::string::npos) << outcome;
    // The beginning is compared only up to the error type, because what follows depends on the
    // message and on how much of it was redacted.
    EXPECT_TRUE(outcome.starts_with("err:provider returned non-2xx: 400: invalid_request_error")) << outcome;
  }
  // The opposite direction: these messages use the same sort of names without a literal secret, so
  // the marker "[redacted]" in either text would mean that ordinary words were taken for one.
  for (const std::string& words : velmoria::testing::no_literal_secrets()) {
    SCOPED_TRACE(words);
    const auto [said, outcome] = fail_with(words);
    EXPECT_EQ(said.find("[redacted]"), std::string::npos) << said;
    EXPECT_EQ(outcome.find("[redacted]"), std::string::npos) << outcome;
  }
}

// What is no secret keeps its words up to the cut: names, versions and sentences.
TEST(ModelFailureSentences, OrdinaryWordsAcrossTheBodysCutKeepWhatTheCutLeaves) {
  // `words` is the text the cut goes through, and `kept` the beginning of it that lies wholly
  // before the cut.
  struct Case {
    const char* what;
    std::string words;
    std::string kept;  // what must reach the member
  };
  const std::vector<Case> cases{
      {"a model name", "model claude-sonnet-4-5-20250929 is not available in europe-west4", "model claude-sonnet-4-5"},
      {"a file name", "notes/Quarterly-report-2024-draft.md was too large", "notes/Quarterly-report"},
      {"Hebrew words", "\u05d4\u05d1\u05e7\u05e9\u05d4 \u05e0\u05d3\u05d7\u05ea\u05d4 \u05db\u05d9 \u05d4\u05d9\u05d0 "
                       "\u05d0\u05e8\u05d5\u05db\u05d4 \u05de\u05d3\u05d9",
       "\u05d4\u05d1\u05e7\u05e9\u05d4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The words take the place of the secret, so body_cut_inside() puts the cut in the middle of
    // them.
    const EchoedSecret standing{c.what, "", c.words};
    // The cut falls three bytes after `kept`. "model claude-sonnet-4-5" has 23 bytes, so 26
    // remain, ending in "-20". The Hebrew word has five letters of two bytes each, so the three
    // extra bytes are a space and one whole letter, and the cut does not split a character.
    const ProviderError failure =
        failure_of("anthropic-api", HttpFailure{400, body_cut_inside(standing, c.kept.size() + 3)});
    const std::string said = attempt_failure_error("anthropic-api", failure).without_kind_prefix();
    // Only `kept` is required, not the bytes between it and the cut, so the shortening may drop a
    // broken last word.
    EXPECT_NE(said.find(c.kept), std::string::npos) << said;
    EXPECT_EQ(said.find("[redacted]"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace velmoria::router_invoke
