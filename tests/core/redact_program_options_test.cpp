// The redactor's readings of what a developer's agent runs and sees: a program's secret options
// from its own manual, the same secret on standard input or in a list, key material by what it
// decodes to, the names the field's tools document as secrets', and a random value given by an
// unknown name, each in the shell's, the member's data's and the returned reading; beside them the
// same programs' other options and real command output, which stay byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "core/text/redact.h"
#include "support/program_secrets.h"

namespace velmoria::text {
namespace {

struct Reading {
  const char* name;
  std::string (*read)(std::string_view);
};

const Reading kReadings[] = {
    {"shell", [](std::string_view t) { return Redactor::shared()->redact(t, TextSyntax::shell_command); }},
    {"plain", [](std::string_view t) { return Redactor::shared()->redact(t); }},
    {"returned", [](std::string_view t) { return Redactor::shared()->redact_returned(t); }},
};

TEST(RedactorProgramSecrets, EachKindIsMaskedInEveryReadingAndItsWordsStay) {
  for (const auto* kind : velmoria::testing::program_secret_kinds()) {
    for (const auto& c : kind->masked) {
      for (const Reading& reading : kReadings) {
        const std::string out = reading.read(c.in);
        EXPECT_EQ(out, c.out) << kind->kind << ": " << c.what << " (" << reading.name << ")";
        EXPECT_EQ(out.find(c.secret), std::string::npos) << c.what << " (" << reading.name << ")";
      }
    }
  }
}

TEST(RedactorProgramSecrets, TheSameProgramsOtherOptionsAndPublicMaterialStay) {
  for (const auto* kind : velmoria::testing::program_secret_kinds())
    for (const std::string& text : kind->kept)
      for (const Reading& reading : kReadings) EXPECT_EQ(reading.read(text), text) << kind->kind << " (" << reading.name << ")";
}

TEST(RedactorProgramSecrets, RealCommandOutputStaysByteForByte) {
  for (const std::string& text : velmoria::testing::command_output_look_alikes())
    for (const Reading& reading : kReadings) EXPECT_EQ(reading.read(text), text) << "(" << reading.name << ")";
}

}  // namespace
}  // namespace velmoria::text
