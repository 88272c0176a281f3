// A command read as the shell reads it, code's literals, and what says by its shape that it is
// public: each row through the three readings (a shell's line, the member's data, what was sent
// back), the secrets gone and the look-alikes whole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/text/redact.h"
#include "support/shell_secrets_table.h"

namespace velmoria::text {
namespace {

std::string shell(std::string_view text) { return Redactor::shared()->redact(text, TextSyntax::shell_command); }
std::string kept(std::string_view text) { return Redactor::shared()->redact(text); }
std::string returned(std::string_view text) { return Redactor::shared()->redact_returned(text); }

TEST(RedactorShellReading, TheSecretGoesWholeInEveryReading) {
  for (const auto& c : velmoria::testing::shell_read_secrets()) {
    SCOPED_TRACE(c.what);
    for (const std::string& out : {shell(c.in), kept(c.in), returned(c.in)}) {
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(out.find(c.secret), std::string::npos) << out;
    }
  }
}

TEST(RedactorShellReading, WhatHoldsNoSecretStaysWholeInEveryReading) {
  for (const std::string& text : velmoria::testing::shell_read_look_alikes()) {
    EXPECT_EQ(shell(text), text);
    EXPECT_EQ(kept(text), text);
    EXPECT_EQ(returned(text), text);
  }
}

// What only the shell's line reads so: a here-document's body is the file it writes, and a word
// handed to sh -c is a command line again.
TEST(RedactorShellReading, OnlyAShellLineReadsItsHereDocumentsAndCommandWords) {
  const struct {
    const char* in;
    const char* as_shell;
    const char* as_unknown;
  } cases[] = {
      // In a shell's line an env line's value ends at its blank; in a here-document's body, the file's line.
      {"cat > .env <<EOF\nAPI_SECRET=lemon squeezy pie\nEOF\nAPI_SECRET=lemon make test",
       "cat > .env <<EOF\nAPI_SECRET=[redacted]\nEOF\nAPI_SECRET=[redacted] make test",
       "cat > .env <<EOF\nAPI_SECRET=[redacted]\nEOF\nAPI_SECRET=[redacted]"},
      // A body fed to a shell is its commands.
      {"ssh deploy@host <<'EOF'\nAPI_SECRET=lemon make test\nEOF", "ssh deploy@host <<'EOF'\nAPI_SECRET=[redacted] make test\nEOF",
       "ssh deploy@host <<'EOF'\nAPI_SECRET=[redacted]\nEOF"},
      // A quoted word handed to a shell's -c holds commands.
      {"sh -c 'DB_PASSWORD=hunter22 ./migrate --to 3'", "sh -c 'DB_PASSWORD=[redacted] ./migrate --to 3'",
       "sh -c 'DB_PASSWORD=[redacted] ./migrate --to 3'"},
      // A here-document never closed is a body to the text's end.
      {"cat > .env <<EOF\nDB_PASSWORD=lemon squeezy pie", "cat > .env <<EOF\nDB_PASSWORD=[redacted]",
       "cat > .env <<EOF\nDB_PASSWORD=[redacted]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell(c.in), c.as_shell) << c.in;
    EXPECT_EQ(kept(c.in), c.as_unknown) << c.in;
  }
}

// Words, bodies and formats that run on, opened and never closed, stay linear in every reading:
// 128 KiB of each in under two seconds here (under the sanitizers; the shapes are denser in secrets'
// names than any other, and a reading that grew with the square of the text would take minutes).
TEST(RedactorShellReading, CommandsThatRunOnAreReadInLinearTime) {
  constexpr std::size_t kSize = 128 * 1024;
  auto repeated = [](std::string_view piece) {
    std::string out;
    while (out.size() < kSize) out += piece;
    return out;
  };
  const std::pair<const char*, std::string> texts[] = {
      {"here-documents never closed", repeated("cat <<E\nK_PASS=a b c\n")},
      {"here-document operators", repeated("<<")},
      {"substitutions never closed", "sed " + repeated("s/a")},
      {"substitutions", "sed " + repeated("'s/K_PASS=.*/K_PASS=x/' ")},
      {"printf's formats again and again", "printf '" + repeated("%s") + "' " + repeated("a ")},
      {"printf after printf", repeated("printf 'K_PASS=%s\\n' x ")},
      {"quoted words never closed", repeated("-e \"K_PASS=a b ")},
      {"echo's words", "echo " + repeated("K_PASS=a ")},
  };
  for (const auto& [what, text] : texts) {
    for (int reading = 0; reading < 3; ++reading) {
      const auto start = std::chrono::steady_clock::now();
      const std::string out = reading == 0 ? shell(text) : reading == 1 ? kept(text) : returned(text);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      EXPECT_LT(took.count(), 2.0) << what << " reading " << reading;
      EXPECT_FALSE(out.empty()) << what;
    }
  }
}

}  // namespace
}  // namespace velmoria::text
