// The redactor's readings of what a developer's agent runs and sees: a program's secret options
// from its own manual, the same secret on standard input or in a list, key material by what it
// decodes to, the names the field's tools document as secrets', and a random value given by an
// unknown name, each in the shell's, the member's data's and the returned reading; beside them the
// same programs' other options and real command output, which stay byte for byte.
#include <gtest/gtest.h>

#include <chrono>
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

// The catalogue's, the key material's and the random values' readers take time linear in the text
// whatever it repeats: a quarter of a megabyte of each shape is read well within two seconds here
// (under the sanitizers).
TEST(RedactorProgramSecrets, EveryNewReaderIsLinearInTheText) {
  constexpr std::size_t kSize = 256 * 1024;
  auto repeated = [](std::string_view piece) {
    std::string out;
    while (out.size() < kSize) out += piece;
    return out;
  };
  const std::pair<const char*, std::string> texts[] = {
      {"one command of many options", "keytool " + repeated("-storepass x -keypass ")},
      {"one command of many words", "poetry config " + repeated("http-basic.a ")},
      {"pipes", repeated("echo a | gh secret set K | ")},
      {"here-strings", "gh secret set K " + repeated("<<< a ")},
      {"quotes never closed", repeated("podman login -p 'a \"b ")},
      {"substitutions", repeated("$(podman login -p ")},
      {"wrappers", repeated("sudo -u ") + "podman login -p x"},
      {"names before values", repeated("--a-b Zq9vX2mK7pL4nR8tY1wE5uI3oP6aS0dF ")},
      {"long names", repeated("x") + "=Zq9vX2mK7pL4nR8tY1wE5uI3oP6aS0dF"},
      {"one long run", "k: " + repeated("Zq9vX2mK7pL4nR8t")},
      {"encoded PEM", repeated("LS0tLS1CRUdJTiBSU0EgUFJJVkFURSBLRVktLS0tLQo= ")},
      {"key objects", repeated(R"({"kty":"oct","k":"a","d":"b"})")},
      {"an object never closed", "{\"kty\":" + repeated("\"d\":\"a\",")},
      {"lists glued on", "A_PASSWORD=" + repeated("a&b,")},
      {"commas in calls", "f(" + repeated("password=a, ")},
  };
  for (const auto& [what, text] : texts) {
    for (const Reading& reading : kReadings) {
      const auto start = std::chrono::steady_clock::now();
      const std::string out = reading.read(text);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      EXPECT_LT(took.count(), 2.0) << what << " (" << reading.name << ")";
      EXPECT_FALSE(out.empty()) << what;
    }
  }
}

}  // namespace
}  // namespace velmoria::text
