// app.log as written to its file, one kind of secret after another (a program's secret option, a
// secret on standard input or in a list, key material by its content, a documented secret's
// name, a random value given by an unknown name): each record keeps its words and loses its
// secret, and the same kinds' ordinary text and real command output are written whole.
#include <gtest/gtest.h>

#include "../support/file_text.h"
#include "../support/program_secrets.h"
#include "../support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria::telemetry {
namespace {

TEST(AppLogProgramSecrets, EachKindIsWrittenWithoutItsSecretAndWhatIsPublicIsWrittenWhole) {
  velmoria::testing::TempDir home("velmoria-applog-program-secrets");
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.path().string());
  auto clock = std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 12 / 16});
  const auto dir = home / "logs";
  AppLog log(dir, Context(env, clock));
  const std::string prefix = "2026-12-16T00:00:00Z pid=" + std::to_string(::getpid());
  // One record of `text` as the file holds it: the prefix on every line.
  auto as_record = [&](const std::string& text) {
    std::string out = prefix + " ";
    for (char c : text) out += c == '\n' ? "\n" + prefix + " | " : std::string(1, c);
    return out + "\n";
  };
  std::size_t written = 0;
  auto append = [&](const std::string& text) {
    log.append(text);
    const std::string all = velmoria::testing::file_text(dir / "app.log");
    const std::string record = all.substr(written);
    written = all.size();
    return record;
  };
  for (const auto* kind : velmoria::testing::program_secret_kinds()) {
    for (const auto& c : kind->masked) {
      const std::string record = append(c.in);
      EXPECT_EQ(record, as_record(c.out)) << kind->kind << ": " << c.what;
      EXPECT_EQ(record.find(c.secret), std::string::npos) << c.what;
    }
    for (const auto& text : kind->kept) EXPECT_EQ(append(text), as_record(text)) << kind->kind;
  }
  for (const auto& text : velmoria::testing::command_output_look_alikes()) EXPECT_EQ(append(text), as_record(text));
}

}  // namespace
}  // namespace velmoria::telemetry
