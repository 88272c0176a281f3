// Records as they reach app.log: one prefix per line, escapes, the two size bounds, rotation,
// file modes, and concurrent writers that never interleave.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "../support/file_text.h"
#include "../support/temp_dir.h"
#include "../support/named_secrets.h"
#include "core/log.h"
#include "telemetry/app_log.h"

namespace velmoria::telemetry {
namespace {

using velmoria::testing::file_text;

constexpr std::string_view kStamp = "2026-12-16T10:45:03.512Z";
const std::string kPrefix = std::string(kStamp) + " pid=4242";

std::string record(std::string_view message) { return compose_record(message, kStamp, 4242).value(); }

TEST(AppLogRecord, LinesPrefixesAndEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"[agent] run started", kPrefix + " [agent] run started\n"},
      {"", kPrefix + " \n"},
      {"ends\n", kPrefix + " ends\n" + kPrefix + " | \n"},
      {"a\r\nb\r\n", kPrefix + " a\\r\n" + kPrefix + " | b\\r\n" + kPrefix + " | \n"},
      {"tab\tstays, é stays", kPrefix + " tab\tstays, é stays\n"},
      {"esc \x1b[31mred", kPrefix + " esc \\u{1b}[31mred\n"},
      {std::string("nul \0 del \x7f", 11), kPrefix + " nul \\u{0} del \\u{7f}\n"},
      {"c1 \u0085 ls \u2028 rlo \u202e iso \u2066\u2069", kPrefix + " c1 \\u{85} ls \\u{2028} rlo \\u{202e} iso \\u{2066}\\u{2069}\n"},
      {"fake\n2026-01-01T00:00:00Z pid=1 [auth] ok", kPrefix + " fake\n" + kPrefix + " | 2026-01-01T00:00:00Z pid=1 [auth] ok\n"},
      // Ill-formed bytes become U+FFFD, so a lone 0x9b cannot act as a terminal's CSI.
      {"bad \xff\x9b[2J", kPrefix + " bad \xef\xbf\xbd\xef\xbf\xbd[2J\n"},
      {"secret=abc123\nnext", kPrefix + " secret=[redacted]\n" + kPrefix + " | next\n"},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(record(message), expected) << message;
}

TEST(AppLogRecord, InputIsRedactedBeforeItIsCutAtACharacterBoundary) {
  const std::string begin = "-----BEGIN PRIVATE KEY-----", end = "-----END PRIVATE KEY-----";
  auto message_of = [&](std::size_t total, std::string tail) {
    return begin + std::string(total - begin.size() - end.size() - tail.size(), 'k') + end + tail;
  };
  // Exactly 32,768 bytes: the whole block closes and both tail letters survive.
  EXPECT_EQ(record(message_of(kMaxMessageBytes, "XY")), kPrefix + " [redacted]XY\n");
  // One byte more: redacted first, the text left fits the bound whole.
  EXPECT_EQ(record(message_of(kMaxMessageBytes + 1, "XY")), kPrefix + " [redacted]XY\n");
  EXPECT_EQ(record(message_of(kMaxMessageBytes + 1, "X\xc3\xa9")), kPrefix + " [redacted]X\xc3\xa9\n");
  // A key across the bound is masked whole: no part of it is left.
  const std::string key = "hf_Zq9vX2mK7pL4nR8tY1wE5uI3oA6sD0fG";
  for (std::size_t inside : {std::size_t{1}, std::size_t{10}, key.size() - 1}) {
    const std::string tail = " " + key + " ok";
    const std::string message = message_of(kMaxMessageBytes - inside + tail.size() - 1, tail);
    ASSERT_EQ(message.find(key) + inside, kMaxMessageBytes);
    EXPECT_EQ(record(message), kPrefix + " [redacted] [redacted] ok\n") << inside;
  }
  // A message that opens a block that never closes: everything from it is one word.
  EXPECT_EQ(record("head\n" + message_of(kMaxMessageBytes + 200, "tail").substr(0, kMaxMessageBytes + 100)),
            kPrefix + " head\n" + kPrefix + " | [redacted]\n");
}

// A tool server's re-spawn record far longer than the message cut, its private key masking it
// short: the record keeps the server's name, the reason and the words after the key.
TEST(AppLogRecord, ALongRecordWhoseKeyMasksItShortKeepsItsWords) {
  std::string key = "-----BEGIN PRIVATE KEY-----\n";
  while (key.size() < (68u << 10)) key += "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n";
  key += "-----END PRIVATE KEY-----";
  const std::string message = "[mcp_host] failed to re-spawn 'vault': mcp error: refused " + key + " so nothing started";
  EXPECT_EQ(record(message), kPrefix + " [mcp_host] failed to re-spawn 'vault': mcp error: refused [redacted] so nothing started\n");
  // A key that never ends: what stands before it stays.
  EXPECT_EQ(record("[mcp_host] failed to re-spawn 'vault': " + key.substr(0, key.size() - 30)),
            kPrefix + " [mcp_host] failed to re-spawn 'vault': [redacted]\n");
}

TEST(AppLogRecord, RecordsAreCappedWithAMarker) {
  const std::size_t fits = kMaxRecordBytes - kPrefix.size() - 2;  // " " and the final LF
  EXPECT_EQ(record(std::string(fits, 'a')).size(), kMaxRecordBytes);
  auto cut = record(std::string(fits + 1, 'a'));
  EXPECT_EQ(cut.size(), kMaxRecordBytes + kTruncatedMarker.size() + 1);
  EXPECT_TRUE(cut.ends_with("a [truncated]\n"));
  // A three-byte character across the cap is dropped whole.
  auto euro = record(std::string(fits - 1, 'a') + "\xe2\x82\xac");
  EXPECT_TRUE(euro.ends_with("aaaa [truncated]\n"));
  EXPECT_EQ(euro.size(), kMaxRecordBytes - 2 + kTruncatedMarker.size() + 1);
  // A megabyte is bounded by both cuts.
  EXPECT_EQ(record(std::string(1 << 20, 'm')).size(), kMaxRecordBytes + kTruncatedMarker.size() + 1);
}

// A secret given by a name that surely means one goes from app.log whatever its letters, and a
// key broken apart goes whole; what is no literal after the same names is written as it came.
TEST(AppLogRecord, ASecretGivenBySureNameIsMaskedAndWhatIsNoLiteralStays) {
  auto as_record = [](const std::string& text) {
    std::string out = kPrefix + " ";
    for (char c : text) out += c == '\n' ? "\n" + kPrefix + " | " : std::string(1, c);
    return out + "\n";
  };
  for (const auto& c : velmoria::testing::named_secrets()) {
    const std::string written = record(c.in);
    EXPECT_EQ(written, as_record(c.out)) << c.what;
    EXPECT_EQ(written.find(c.secret), std::string::npos) << c.what;
  }
  for (const std::string& text : velmoria::testing::no_literal_secrets()) EXPECT_EQ(record(text), as_record(text));
}

class AppLogFile : public ::testing::Test {
 protected:
  AppLogFile() {
    env_->set("HOME", home_.path().string());
    env_->set("XDG_DATA_HOME", (home_ / "data").string());
  }
  std::filesystem::path dir() { return home_ / "data" / "com.velmoria.studio" / "logs"; }
  static unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  velmoria::testing::TempDir home_{"velmoria-applog"};
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock_ =
      std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(10));
  Context context_{env_, clock_};
  static std::string prefix() { return "2026-12-16T10:00:00Z pid=" + std::to_string(::getpid()); }
};

TEST_F(AppLogFile, FolderIsTheReleaseOneOnBothChannelsAndAbsentWithoutAHome) {
  EXPECT_EQ(AppLog::dir_for(context_), dir());
  env_->unset("XDG_DATA_HOME");
  EXPECT_EQ(AppLog::dir_for(context_), home_ / ".local/share/com.velmoria.studio/logs");
  auto bare = std::make_shared<MapEnvironment>();
  EXPECT_EQ(AppLog::dir_for(Context(bare, clock_)), std::nullopt);
  AppLog nowhere(std::nullopt, Context(bare, clock_));
  nowhere.append("dropped");  // nothing to check but that it returns
  EXPECT_EQ(nowhere.file(), std::nullopt);
}

TEST_F(AppLogFile, CreatesNarrowFolderAndFileAndTightensOldOnes) {
  AppLog log(dir(), context_);
  log.append("[test] first");
  EXPECT_EQ(file_text(dir() / "app.log"), "2026-12-16T10:00:00Z pid=" + std::to_string(::getpid()) + " [test] first\n");
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(dir() / "app.log"), 0600u);

  // Left wide open by an older run: the first write of this process narrows both.
  std::filesystem::permissions(dir(), std::filesystem::perms(0755));
  std::filesystem::permissions(dir() / "app.log", std::filesystem::perms(0644));
  AppLog next_process(dir(), context_);
  next_process.append("[test] second");
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(dir() / "app.log"), 0600u);
}

TEST_F(AppLogFile, RotatesToOneEarlierGenerationBeforePassingOneMebibyte) {
  AppLog log(dir(), context_);
  log.append("x");
  const auto line = file_text(dir() / "app.log");
  std::filesystem::resize_file(dir() / "app.log", kRotateAtBytes - line.size());
  log.append("x");  // lands exactly on the bound: no rotation
  EXPECT_EQ(std::filesystem::file_size(dir() / "app.log"), kRotateAtBytes);
  EXPECT_FALSE(std::filesystem::exists(dir() / "app.log.1"));
  log.append("y");
  EXPECT_EQ(std::filesystem::file_size(dir() / "app.log.1"), kRotateAtBytes);
  EXPECT_TRUE(file_text(dir() / "app.log").ends_with(" y\n"));
  EXPECT_EQ(std::filesystem::file_size(dir() / "app.log"), line.size());

  // The next rotation replaces the earlier generation; there is no third.
  std::filesystem::resize_file(dir() / "app.log", kRotateAtBytes);
  log.append("z");
  EXPECT_EQ(std::filesystem::file_size(dir() / "app.log.1"), kRotateAtBytes);
  EXPECT_TRUE(file_text(dir() / "app.log").ends_with(" z\n"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "app.log.2"));
}

TEST_F(AppLogFile, AnEmptyFileIsNeverRotatedAndAFailedRenameEmptiesInPlace) {
  AppLog log(dir(), context_);
  log.append(std::string(100, 'a'));
  std::filesystem::resize_file(dir() / "app.log", 0);
  log.append("after empty");
  EXPECT_FALSE(std::filesystem::exists(dir() / "app.log.1"));

  // app.log.1 is a folder with something in it, so the rename cannot replace it.
  std::filesystem::create_directories(dir() / "app.log.1" / "keep");
  std::filesystem::resize_file(dir() / "app.log", kRotateAtBytes);
  log.append("after failed rename");
  auto content = file_text(dir() / "app.log");
  EXPECT_TRUE(content.ends_with(" after failed rename\n"));
  EXPECT_LT(content.size(), 200u);
}

TEST_F(AppLogFile, ARemovedFolderIsCreatedAgain) {
  AppLog log(dir(), context_);
  log.append("one");
  std::filesystem::remove_all(dir());
  log.append("two");
  EXPECT_TRUE(file_text(dir() / "app.log").ends_with(" two\n"));
  EXPECT_EQ(mode_of(dir()), 0700u);
}

TEST_F(AppLogFile, ConcurrentRecordsNeverInterleave) {
  AppLog log(dir(), context_);
  constexpr int kThreads = 8, kEach = 150;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kEach; ++i) log.append(fmt::format("[t{}] line {}\nsecond half {}", t, i, i));
      });
  }
  std::istringstream lines(file_text(dir() / "app.log"));
  std::string first, second;
  int records = 0;
  while (std::getline(lines, first)) {
    ASSERT_TRUE(std::getline(lines, second));
    auto body = first.substr(first.find("] line ") + 7);
    EXPECT_TRUE(second.ends_with(" | second half " + body)) << first << " / " << second;
    ++records;
  }
  EXPECT_EQ(records, kThreads * kEach);
}

TEST_F(AppLogFile, InstalledLogReceivesLogLines) {
  install_app_log(context_);
  EXPECT_EQ(process_app_log()->file(), dir() / "app.log");
  append_to_app_log("[test] through the process log");
  log_line("[test] {} {}", "via", "log_line");
  EXPECT_TRUE(file_text(dir() / "app.log").ends_with(" [test] through the process log\n" + prefix() +
                                                  " [test] via log_line\n"));
  // Leave no process log pointing into a folder that is about to be removed.
  install_app_log(Context(std::make_shared<MapEnvironment>(), clock_));
  set_log_sink(nullptr);
}

}  // namespace
}  // namespace velmoria::telemetry
