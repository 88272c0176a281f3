// The program output readers on their own, with output no runner would repair for them: bytes
// that are not UTF-8, NULs, control characters and wrong member types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/utf8.h"
#include "router_invoke/subscription_drivers_codex.h"
#include "router_invoke/subscription_drivers_gemini.h"

namespace velmoria::router_invoke {
namespace {

using Kind = ProviderError::Kind;
using namespace std::string_literals;

// Feeds hand-made program output straight to the Codex and Gemini readers, with no process in
// between, and checks what they return. The output helper packs an exit code and the two streams
// into the structure a finished run would give, and each reader turns that and the request into a
// response or an error. The tests cover cleaning of raw bytes, the length of excerpts and members
// of the wrong JSON type.
shell::ShellOutput output(int exit_code, std::string out, std::string err = {}) {
  shell::ShellOutput o;
  o.exit_code = exit_code;
  o.stdout_text = std::move(out);
  o.stderr_text = std::move(err);
  return o;
}

// The readers take the reported model from the request, which is why successful replies below
// carry "m".
const ProviderRequest kRequest{"", "u", "m", std::nullopt, 1};

TEST(SubscriptionReaders, ProgramBytesNeverReachAnErrorTextRaw) {
  struct Case {
    const char* name;
    ProviderResult result;
    std::string text;
  };
  const std::string bad = "bad \xff\xfe bytes\0 and\x01 bells\a from ada@velmoria.test"s;
  const std::vector<Case> cases = {
      {"codex, failed run", read_codex_exec(output(3, "", bad), kRequest),
       "codex exec failed (exit 3): bad \uFFFD\uFFFD bytes and bells from <email>"},
      {"codex, no message", read_codex_exec(output(0, bad), kRequest),
       "codex exec produced no agent_message (exit 0): bad \uFFFD\uFFFD bytes and bells from <email>"},
      {"gemini, failed run", read_gemini_output(output(1, "", bad), kRequest),
       "gemini CLI failed (exit 1): bad \uFFFD\uFFFD bytes and bells from <email>"},
      {"gemini, error message", read_gemini_output(output(0, R"({"error": {"message": "x\u0000y at /home/ada/z"}})"), kRequest),
       "gemini CLI error: x y at ~/z"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error().text(), c.text) << c.name;
    EXPECT_TRUE(text::is_valid_utf8(c.result.error().text())) << c.name;
  }
  // A NUL in the reply makes it unreadable, never a reply cut at the NUL.
  auto nul = read_gemini_output(output(0, "{\"response\": \"ok\"}\0{\"x\": 1}"s), kRequest);
  // The part before the NUL is a complete, valid reply, so a reader that stopped there would
  // wrongly succeed.
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind(), Kind::ShapeUnexpected);
}

TEST(SubscriptionReaders, ExcerptsAreCutAtTwoHundredBytesOnACharacterBoundary) {
  std::string long_err;
  for (int i = 0; i < 150; ++i) long_err += "ü";  // 300 bytes
  auto codex = read_codex_exec(output(1, "ignored", long_err), kRequest);
  ASSERT_FALSE(codex.has_value());
  const std::string prefix = "codex exec failed (exit 1): ";
  ASSERT_TRUE(codex.error().text().starts_with(prefix));
  const std::string excerpt = codex.error().text().substr(prefix.size());
  // The mark at the end takes 3 of the 200 bytes, which leaves 197. Each letter takes 2 bytes, so
  // 98 whole letters, 196 bytes, fit and the excerpt is 199 bytes long.
  EXPECT_EQ(excerpt, long_err.substr(0, 196) + "\u2026");  // byte 197 falls inside a character
  // Blank standard error: the excerpt comes from standard output.
  auto from_out = read_codex_exec(output(1, "  out text ", " \n "), kRequest);
  ASSERT_FALSE(from_out.has_value());
  EXPECT_EQ(from_out.error().text(), "codex exec failed (exit 1): out text");
}

TEST(SubscriptionReaders, WrongMemberTypesAreSkippedOrRefused) {
  // The first two lines have the wrong type for "type" and "item" and are skipped. The later null
  // text must not overwrite "kept", and a negative, a fractional and a quoted count each leave the
  // token member empty without failing the run.
  const std::string lines =
      R"({"type": 5})" "\n"
      R"({"type": "item.completed", "item": "agent_message"})" "\n"
      R"({"type": "item.completed", "item": {"type": "agent_message", "text": "kept"}})" "\n"
      R"({"type": "item.completed", "item": {"type": "agent_message", "text": null}})" "\n"
      R"({"type": "turn.completed", "usage": {"input_tokens": -4, "output_tokens": 2.5, "cached_input_tokens": "7"}})";
  auto codex = read_codex_exec(output(0, lines), kRequest);
  ASSERT_TRUE(codex.has_value()) << codex.error().display();
  EXPECT_EQ(*codex, (ProviderResponse{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "kept", "m", std::nullopt,
                                      std::nullopt}));
  auto usage_not_object =
      read_codex_exec(output(0, lines + "\n" + R"({"type": "turn.completed", "usage": [1, 2]})"), kRequest);
  ASSERT_TRUE(usage_not_object.has_value());
  EXPECT_EQ(usage_not_object->input_tokens, std::nullopt);

  // Any error member that is not null outranks a response beside it, even a bare number.
  auto gemini_error_number = read_gemini_output(output(0, R"({"error": 7, "response": "x"})"), kRequest);
  ASSERT_FALSE(gemini_error_number.has_value());
  EXPECT_EQ(gemini_error_number.error(), ProviderError::transport("gemini CLI error: Gemini CLI returned an unspecified error"));
  // The limit wording sits inside an array, so it is not read as a message and the error stays
  // Transport.
  auto message_not_text = read_gemini_output(output(0, R"({"error": {"message": ["hit your usage limit"]}})"), kRequest);
  ASSERT_FALSE(message_not_text.has_value());
  EXPECT_EQ(message_not_text.error().kind(), Kind::Transport);
  // A message in the "API Error" form gets a kind of its own and keeps its text, with the JSON
  // escapes undone.
  auto api_error = read_gemini_output(output(0, R"({"error": {"message": "API Error: 500 {\"detail\": \"boom\"}"}})"), kRequest);
  ASSERT_FALSE(api_error.has_value());
  EXPECT_EQ(api_error.error(), ProviderError::unclassified_refusal(R"(API Error: 500 {"detail": "boom"})"));
}

}  // namespace
}  // namespace velmoria::router_invoke
