// The shell reading's table as app.log keeps it, written for real: each row a record of the file,
// its secret gone and its look-alikes whole, line by line with the record's prefix.
#include <gtest/gtest.h>

#include <unistd.h>

#include "../support/file_text.h"
#include "../support/shell_secrets_table.h"
#include "../support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria::telemetry {
namespace {

TEST(AppLogShellReading, EachRowIsWrittenWithItsSecretGoneAndItsLookAlikesWhole) {
  velmoria::testing::TempDir home("velmoria-applog-shell");
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.path().string());
  env->set("XDG_DATA_HOME", (home / "data").string());
  auto clock =
      std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(10));
  const Context context(env, clock);
  const auto dir = AppLog::dir_for(context).value();
  const std::string prefix = "2026-12-16T10:00:00Z pid=" + std::to_string(::getpid());
  auto as_record = [&](const std::string& text) {
    std::string out = prefix + " ";
    for (char c : text) out += c == '\n' ? "\n" + prefix + " | " : std::string(1, c);
    return out + "\n";
  };
  const auto& secrets = velmoria::testing::shell_read_secrets();
  const auto& look_alikes = velmoria::testing::shell_read_look_alikes();
  std::string expected;
  {
    AppLog log(dir, context);
    for (const auto& c : secrets) {
      log.append(c.in);
      expected += as_record(c.out);
    }
    for (const std::string& text : look_alikes) {
      log.append(text);
      expected += as_record(text);
    }
  }
  const std::string written = velmoria::testing::file_text(dir / "app.log");
  EXPECT_EQ(written, expected);
  for (const auto& c : secrets) EXPECT_EQ(written.find(c.secret), std::string::npos) << c.what;
}

}  // namespace
}  // namespace velmoria::telemetry
