// An account out of credit or not permitted, as the member's own programs report it: the
// sentence of that program's provider (never another program's sign-in), the provider's words
// cut after a whole word, and every sentence beginning with a capital.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli_output/cli_output.h"
#include "cli_output/model_failure.h"

namespace velmoria::cli_output {
namespace {

using Class = ModelFailureClass;

// The message goes in as it is, unescaped, so callers pass text without quotes or backslashes.
std::string anthropic_body(std::string_view type, std::string_view message) {
  return fmt::format(R"({{"type":"error","error":{{"type":"{}","message":"{}"}},"request_id":"req_011CXa"}})", type,
                     message);
}
std::string openai_body(std::string_view type, std::string_view message) {
  return fmt::format(R"({{"error":{{"message":"{}","type":"{}","param":null,"code":null}}}})", message, type);
}
// Wraps a line as the text of a JSON result. The line may itself hold JSON, so its quotes and
// backslashes are escaped, or its first quote would end the string: "type" becomes \"type\" inside
// it.
std::string in_envelope(std::string_view line) {
  std::string escaped;
  for (char c : line) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"({"type":"result","subtype":"success","is_error":true,"duration_ms":1841,"result":")" + escaped + R"("})";
}

constexpr std::string_view kClaudeBilling =
    "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
    "billing settings, or choose another model.";
constexpr std::string_view kCodexBilling =
    "Codex cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
    "billing settings, or choose another model.";

TEST(AccountFailure, OutOfCreditOrNotPermittedIsThatProgramsProvidersSentence) {
  const std::string credit = anthropic_body("billing_error", "Your credit balance is too low to access the API.");
  const std::string denied = anthropic_body("permission_error", "Your organization has no access to opus");
  const std::string claude_denied =
      "Claude did not permit this request: Your organization has no access to opus. Check what the account may use, "
      "or choose another model.";
  struct Case {
    std::string name, provider, text;
    // A view, so the strings it points at must outlive the table: the billing constants, string
    // literals and claude_denied, which is declared before it.
    std::string_view expected;
  };
  // The billing sentence quotes nothing from the provider, so a whole, a cut and a bare 402 give
  // the same text. Cut at 60 bytes, the body still names billing_error but keeps a mere "Y" of the
  // message. The 400 row shows the error's type deciding over the status.
  const std::vector<Case> cases{
      {"claude's 402 line", "claude-max", "API Error: 402 " + credit, kClaudeBilling},
      {"claude's 402 in its result envelope", "claude-max", in_envelope("API Error: 402 " + credit), kClaudeBilling},
      {"claude's 402 cut short", "claude-max", "API Error: 402 " + credit.substr(0, 60), kClaudeBilling},
      {"claude's bare 402", "claude-max", "API Error: 402", kClaudeBilling},
      {"claude's 403 line", "claude-max", "API Error: 403 " + denied, claude_denied},
      {"claude's 403 in its result envelope", "claude-max", in_envelope("API Error: 403 " + denied), claude_denied},
      {"claude's permission word under a 400", "claude-max", "API Error: 400 " + denied, claude_denied},
      {"codex's 402", "openai-codex",
       "unexpected status 402 Payment Required: " + openai_body("billing_error", "Your credit balance is too low."),
       kCodexBilling},
      {"codex's 403", "openai-codex",
       "unexpected status 403 Forbidden: " + openai_body("permission_error", "Project has no access to gpt-5"),
       "Codex did not permit this request: Project has no access to gpt-5. Check what the account may use, or choose "
       "another model."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto said = api_error_sentence(c.provider, c.text);
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(*said, c.expected);
    // As the account walk keeps the line: an excerpt, which reads as the same class.
    const auto walked = classify_banner(c.text);
    // The rows for Codex have no "API Error" in them and stop here, so the excerpt checks below
    // run for the Claude rows.
    if (c.text.find("API Error") == std::string::npos) continue;
    ASSERT_TRUE(walked.has_value());
    EXPECT_EQ(walked->kind, CliFailureKind::UnclassifiedRefusal);
    const auto from_excerpt = api_error_sentence(c.provider, walked->text);
    ASSERT_TRUE(from_excerpt.has_value());
    // Classes are compared, not sentences, because an excerpt may have lost some of the quoted
    // words. Both sides are read back from the finished text by sentence_class.
    EXPECT_EQ(sentence_class(*from_excerpt), sentence_class(c.expected)) << *from_excerpt;
    // An excerpt cut inside the provider's words quotes fewer of them.
    if (!walked->text.ends_with("\u2026")) {
      EXPECT_EQ(*from_excerpt, c.expected);
    }
  }
}

TEST(AccountFailure, AnEndedSignInStillReadsAsTheSignInOfTheProgramThatHadIt) {
  const std::string expired = anthropic_body("authentication_error", "OAuth token has expired.");
  struct Case {
    std::string name, provider, text, expected;
  };
  // Either the type or the status can mark an ended sign-in: an authentication_error counts even
  // under a 403, and Codex's 401 counts although its type, invalid_request_error, says nothing of
  // a sign-in. The provider's message is not quoted in either case.
  const std::vector<Case> cases{
      {"claude's 401", "claude-max", "API Error: 401 " + expired,
       "Your Claude sign-in on this computer has expired. Sign in again in Connect's Claude section, then try again."},
      {"claude's 401 in its envelope", "claude-max", in_envelope("API Error: 401 " + expired),
       "Your Claude sign-in on this computer has expired. Sign in again in Connect's Claude section, then try again."},
      {"an expired token under a 403", "claude-max", "API Error: 403 " + expired,
       "Your Claude sign-in on this computer has expired. Sign in again in Connect's Claude section, then try again."},
      {"codex's 401", "openai-codex", "unexpected status 401 Unauthorized: " + openai_body("invalid_request_error", "x"),
       "Your Codex sign-in on this computer has expired. Sign in again in Connect's Codex section, then try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api_error_sentence(c.provider, c.text), c.expected);
  }
  // Unlike the 402 and 403 lines above, which keep an excerpt that is read again later, a 401 is
  // settled at once: the failure has its own kind and its text is empty.
  EXPECT_EQ(classify_banner("API Error: 401 " + expired), (CliFailure{CliFailureKind::CredentialInvalid, {}}));
}

// Words a reader can tell apart, so a cut can be checked against them: "w0 w11 w222 …".
std::string words(std::size_t count, std::size_t lead) {
  std::string out(lead, 'L');
  // A word is w and a run of one letter, the run growing from 1 to 5 and then starting over:
  // words(3, 2) gives "LL wa wbb wccc". Five words with their spaces take 25 bytes, so 60 take
  // 300.
  for (std::size_t i = 0; i < count; ++i) out += fmt::format(" w{}", std::string(i % 5 + 1, static_cast<char>('a' + i % 26)));
  return out;
}

// The provider's words the sentence quotes, checked: a whole-word prefix of `message` followed by
// "…" when it was cut.
void expect_cut_after_a_word(const std::string& said, const std::string& message) {
  constexpr std::string_view kLead = "Claude did not permit this request: ";
  constexpr std::string_view kEnd = ". Check what the account may use, or choose another model.";
  ASSERT_TRUE(said.starts_with(kLead)) << said;
  ASSERT_TRUE(said.ends_with(kEnd)) << said;
  std::string quoted = said.substr(kLead.size(), said.size() - kLead.size() - kEnd.size());
  ASSERT_TRUE(quoted.ends_with("\u2026")) << quoted;
  // The ellipsis U+2026 is three bytes in UTF-8, and the line above made sure that it is there.
  quoted.erase(quoted.size() - 3);
  // An empty quote would pass the prefix check below, since any string starts with the empty one.
  ASSERT_FALSE(quoted.empty());
  ASSERT_TRUE(message.starts_with(quoted)) << quoted;
  // With the message "LL wa wbb", a quote of "LL wa" is followed by a space and passes, while "LL
  // w" is followed by a letter and fails. A quote of the whole message fails too, since the byte
  // at size() is a null: an ellipsis must mean that something was cut.
  EXPECT_EQ(message[quoted.size()], ' ') << "cut inside a word: " << quoted;
  EXPECT_LE(quoted.size() + 3, kExcerptLimitBytes);
}

TEST(AccountFailure, TheProvidersWordsAreCutAfterAWholeWord) {
  // The cut falls at every place inside a word and on a space as the lead grows.
  for (std::size_t lead = 1; lead <= 12; ++lead) {
    // One more byte of lead moves the words by one place. The longest word with its space is 7
    // bytes, so twelve leads carry the limit across a whole word and the space beside it.
    const std::string message = words(60, lead);
    SCOPED_TRACE(fmt::format("lead {}", lead));
    const std::string line = "API Error: 403 " + anthropic_body("permission_error", message);
    // Read whole: the words are longer than an excerpt.
    expect_cut_after_a_word(*api_error_sentence("claude-max", line), message);
    // Kept as the account walk keeps it (an excerpt cut at its limit), then read.
    const auto walked = classify_banner(line);
    ASSERT_TRUE(walked.has_value());
    expect_cut_after_a_word(*api_error_sentence("claude-max", walked->text), message);
    const auto enveloped = classify_banner(in_envelope(line));
    ASSERT_TRUE(enveloped.has_value());
    expect_cut_after_a_word(*api_error_sentence("claude-max", enveloped->text), message);
    // A caller's own reason.
    expect_cut_after_a_word(model_failure_sentence(Class::NotPermitted, "claude-max", message), message);
  }
}

TEST(AccountFailure, WordsThatFitAreQuotedWholeWithoutAnEllipsis) {
  struct Case {
    std::string message, quoted;
  };
  // The sentence puts a full stop of its own after the quoted words, so the one in "Not allowed."
  // is dropped and not doubled. The 154 bytes of the third row still fit, and no ellipsis is
  // added.
  const std::vector<Case> cases{
      {"Your organization has no access to opus", "Your organization has no access to opus"},
      {"Access denied…", "Access denied…"},        // the provider's own ellipsis is its words
      {std::string(150, 'a') + " end", std::string(150, 'a') + " end"},
      {"Not allowed.", "Not allowed"},
  };
  for (const auto& c : cases) {
    const std::string line = "API Error: 403 " + anthropic_body("permission_error", c.message);
    EXPECT_EQ(api_error_sentence("claude-max", line),
              fmt::format("Claude did not permit this request: {}. Check what the account may use, or choose another "
                          "model.",
                          c.quoted))
        << c.message;
  }
  // A body the text itself cut short, with no excerpt's ellipsis, reads up to where it stops.
  EXPECT_EQ(read_api_error(R"(API Error: 403 {"type":"error","error":{"type":"permission_error","message":"Your org)")
                ->reason,
            "Your org");
}

TEST(AccountFailure, EverySentenceBeginsWithACapital) {
  const std::vector<Class> classes{Class::SignInEnded, Class::RateLimited, Class::Overloaded,
                                   Class::Billing,     Class::NotPermitted, Class::Refused,
                                   Class::Trouble,     Class::Unreachable,  Class::Unreadable};
  // Nine classes, ten providers and four reasons make 360 sentences. Three of the reasons could
  // disturb the first letter: lower case, a right-to-left override and a leading space. The
  // provider may be empty as well.
  for (Class failure : classes)
    for (std::string_view provider : {"claude-max", "anthropic-api", "openai-api", "openai-codex", "google-gemini-api",
                                      "google-gemini-cli", "ollama", "lmstudio", "minimax", ""})
      for (std::string_view reason : {"", "lower-case words", "\u202eflipped", " leading space"}) {
        const std::string said = model_failure_sentence(failure, provider, reason);
        // front() is undefined on an empty string, so this has to stop the test first.
        ASSERT_FALSE(said.empty());
        EXPECT_TRUE(said.front() >= 'A' && said.front() <= 'Z') << said;
        // Here it is enough that a class is found; the next test checks which one for some of
        // them.
        EXPECT_EQ(sentence_class(said).has_value(), true) << said;
      }
}

TEST(AccountFailure, ASentenceIsKnownByItsClass) {
  EXPECT_EQ(sentence_class(kClaudeBilling), Class::Billing);
  EXPECT_EQ(sentence_class(model_failure_sentence(Class::NotPermitted, "claude-max", "No")), Class::NotPermitted);
  EXPECT_EQ(sentence_class(model_failure_sentence(Class::NotPermitted, "openai-codex", "")), Class::NotPermitted);
  EXPECT_EQ(sentence_class(model_failure_sentence(Class::Overloaded, "anthropic-api")), Class::Overloaded);
  EXPECT_EQ(sentence_class(model_failure_sentence(Class::Refused, "ollama", "x")), Class::Refused);
  EXPECT_EQ(sentence_class(model_failure_sentence(Class::SignInEnded, "claude-max")), Class::SignInEnded);
  // Near misses must have no class: the opening words alone are not enough, and the last text
  // differs from kClaudeBilling in its first letter only, so case matters.
  for (std::string_view other : {"The Codex account this run used is not signed in, so your work was not sent to it.",
                                 "Claude cannot answer.", "", "claude cannot answer: the account's credit balance is too "
                                 "low. Add credit or change the plan in the account's billing settings, or choose another model."})
    EXPECT_EQ(sentence_class(other), std::nullopt) << other;
}

}  // namespace
}  // namespace velmoria::cli_output
