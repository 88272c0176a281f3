// The headless driver when memory runs short while it reads a line (the issue's 40 MB note under a
// capped address space): the line is refused under its id with a sentence that says so, and the
// driver reads the next line as usual. Without the sanitizers the driver's address space is capped
// (prlimit on the running program, a little above what it uses once assembled); under them, which
// reserve terabytes of address space and end the process rather than throw when their allocator
// fails, operator new fails instead once the large blocks it holds pass a cap (allocation_cap.cpp,
// preloaded).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>

#include "core/json.h"
#include "support/app_home.h"
#include "support/file_text.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kMiB = 1u << 20;

// The program's address space now, in bytes.
std::optional<std::size_t> address_space_of(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;
  return std::nullopt;
}

// A documents_write whose contents are a text of `bytes` bytes: the issue's 40 MB note.
std::string large_note(std::string_view id, std::size_t bytes) {
  return fmt::format(R"({{"id":{},"cmd":"documents_write","args":{{"scopeId":"s","rootId":"r","relativePath":"note.md",)"
                     R"("openedContents":"","contents":"{}"}}}})",
                     id, std::string(bytes, 'a')) +
         "\n";
}

// The program's environment; under the sanitizers, with what it holds in large blocks capped to
// `room` bytes.
std::vector<std::string> child_env(const std::filesystem::path& home, std::size_t room) {
  auto env = testing::child_environment(home, {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9"});
  if (!kSanitized) return env;
  // The preloaded library comes before the sanitizer's runtime, which would otherwise refuse to start.
  bool options = false;
  for (auto& var : env)
    if (var.starts_with("ASAN_OPTIONS=")) {
      var += ":verify_asan_link_order=0";
      options = true;
    }
  if (!options) env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  env.push_back(std::string("LD_PRELOAD=") + VELMORIA_ALLOCATION_CAP_PATH);
  env.push_back(fmt::format("VELMORIA_TEST_ALLOCATION_CAP={}", room));
  return env;
}

// A 40 MB line is held in 64 MiB (grown from 32) and parsed into as much again (grown from 32).
// With 136 MiB to spare it is held and its parse runs out of room; with 64 MiB it is not even held.
TEST(HeadlessMemory, ALineMemoryRunsShortForIsRefusedUnderItsIdAndTheNextIsRead) {
  const std::string note = large_note(R"("note")", 40'000'000);
  struct Case {
    std::size_t room;
    std::string refusal;
  };
  const Case cases[] = {
      {136 * kMiB, fmt::format("unreadable input line: not enough memory to take in its {} bytes; the line was refused",
                               note.size() - 1)},
      {64 * kMiB, "unreadable input line: not enough memory to hold the "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    testing::TempDir home("velmoria-headless-memory");
    auto driver = testing::HeadlessProcess::start({VELMORIA_HEADLESS_PATH}, child_env(home.path(), c.room),
                                                  home / "stderr.txt");
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->send(R"({"id":0,"cmd":"peek_pending_deep_link_nav"})" "\n"));
    auto assembled = driver->next_line(60s);
    ASSERT_TRUE(assembled) << "the driver did not start: " << testing::file_text(home / "stderr.txt");
    ASSERT_EQ(*assembled, R"({"id":0,"ok":null})");
    if (!kSanitized) {
      // The address space capped that far above what the program uses once assembled.
      auto used = address_space_of(driver->pid());
      ASSERT_TRUE(used);
      const rlim_t cap = static_cast<rlim_t>(*used + c.room);
      const rlimit limit{cap, cap};
      ASSERT_EQ(::prlimit(driver->pid(), RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
    }

    ASSERT_TRUE(driver->send(note));
    ASSERT_TRUE(driver->send(R"({"id":"after","cmd":"peek_pending_deep_link_nav"})" "\n"));
    auto refused = driver->next_line(120s);
    ASSERT_TRUE(refused) << "no refusal; stderr:\n" << testing::file_text(home / "stderr.txt");
    auto reply = parse_json(*refused);
    ASSERT_TRUE(reply && reply->is_object()) << *refused;
    EXPECT_EQ(reply->size(), 2u) << *refused;
    EXPECT_EQ((*reply)["id"], "note");
    const std::string why = reply->value("err", "");
    EXPECT_TRUE(why.starts_with(c.refusal)) << why;
    EXPECT_TRUE(why.ends_with("; the line was refused")) << why;
    auto next = driver->next_line(120s);
    ASSERT_TRUE(next) << "the next line went unanswered; stderr:\n" << testing::file_text(home / "stderr.txt");
    EXPECT_EQ(*next, R"({"id":"after","ok":null})");

    driver->close_input();
    EXPECT_FALSE(driver->next_line(60s)) << "nothing more is answered";
    EXPECT_EQ(driver->wait(60s), 0) << testing::file_text(home / "stderr.txt");
  }
}

}  // namespace
}  // namespace velmoria
