// How the headless driver writes its replies: a burst of lines is answered in a few large writes,
// and a reply made while no further input is pending goes out at once, before the next line comes.
// The driver's output is a packet socket here, so each write arrives as a packet of its own and the
// writes can be counted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "core/spawn.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

class PacketDriver {
 public:
  // Its input is a pipe of ours, or the file `input` names.
  static std::optional<PacketDriver> start(const testing::TempDir& home, const char* input = nullptr) {
    int in[2];
    int out[2];
    if (input) {
      in[0] = ::open(input, O_RDONLY | O_CLOEXEC);
      in[1] = -1;
      if (in[0] < 0) return std::nullopt;
    } else if (::pipe2(in, O_CLOEXEC) != 0) {
      return std::nullopt;
    }
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, out) != 0) {
      ::close(in[0]);
      if (in[1] >= 0) ::close(in[1]);
      return std::nullopt;
    }
    const int err = ::open((home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto env = testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9"});
    auto spawned = err < 0 ? Expected<pid_t, IoError>(std::unexpected(IoError::from_errno("open stderr file")))
                           : spawn_program(VELMORIA_HEADLESS_PATH, {VELMORIA_HEADLESS_PATH}, env, std::nullopt,
                                           SpawnStreams{in[0], out[1], err}, SpawnGroup::Ours);
    if (err >= 0) ::close(err);
    ::close(in[0]);
    ::close(out[1]);
    if (!spawned) {
      if (in[1] >= 0) ::close(in[1]);
      ::close(out[0]);
      return std::nullopt;
    }
    return PacketDriver(*spawned, in[1], out[0]);
  }
  PacketDriver(PacketDriver&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), in_(std::exchange(other.in_, -1)), out_(std::exchange(other.out_, -1)) {}
  PacketDriver& operator=(PacketDriver&&) = delete;
  ~PacketDriver() {
    close_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  bool send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(in_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void close_input() {
    if (in_ >= 0) ::close(std::exchange(in_, -1));
  }

  // The next write of the driver, whole; nothing at the end of its output or after `timeout`.
  std::optional<std::string> next_write(std::chrono::milliseconds timeout) {
    pollfd fd{out_, POLLIN, 0};
    int ready;
    do ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return std::nullopt;
    std::string packet(1u << 20, '\0');
    ssize_t n;
    do n = ::recv(out_, packet.data(), packet.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    packet.resize(static_cast<std::size_t>(n));
    return packet;
  }

  // Ends it now; a write to its input fails from then on instead of waiting.
  void stop() {
    ::signal(SIGPIPE, SIG_IGN);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }
  }

  // Its exit status once its input has ended; nothing if it does not end within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
      }
      // Its output is read meanwhile, so that a full socket never holds it up.
      (void)next_write(10ms);
    }
    return std::nullopt;
  }

 private:
  PacketDriver(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  pid_t pid_;
  int in_;
  int out_;
};

// Long enough for a start on a loaded machine; a reply held for the next line never comes at all.
constexpr auto kReplyWait = 20s;

TEST(HeadlessOutput, ALoneLineIsAnsweredBeforeTheNextLineArrives) {
  testing::TempDir home("velmoria-headless-output");
  auto driver = PacketDriver::start(home);
  ASSERT_TRUE(driver);
  // Each line is sent alone, and the next one is held back until its reply has been read: a
  // command answered on the reading thread, one answered from the task pool, a refused line.
  struct Case {
    std::string line;
    std::string reply_id;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"peek_pending_deep_link_nav"})", "1"},
      {R"({"id":"two","cmd":"documents_list","args":{"scope_id":"ws"}})", "\"two\""},
      {R"({"id":3,"cmd":"no_such_command"})", "3"},
      {R"({"id":4,"cmd":"acknowledge_pending_deep_link_nav","args":{"generation":"0"}})", "4"},
      {"{not json", "null"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(driver->send(c.line + "\n"));
    auto written = driver->next_write(kReplyWait);
    ASSERT_TRUE(written) << "no reply to a lone line while the next was held back: " << c.line;
    auto reply = parse_json(std::string_view(*written).substr(0, written->find('\n')));
    ASSERT_TRUE(reply && reply->is_object()) << *written;
    EXPECT_EQ(reply->at("id").dump(), c.reply_id) << *written;
    EXPECT_EQ(written->back(), '\n');
  }
  driver->close_input();
  EXPECT_EQ(driver->wait(60s), std::optional<int>(0));
}

TEST(HeadlessOutput, ABurstOfLinesIsAnsweredInFewWritesEveryReplyInOrder) {
  testing::TempDir home("velmoria-headless-output");
  auto driver = PacketDriver::start(home);
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send(R"({"id":"ready","cmd":"peek_pending_deep_link_nav"})" "\n"));
  ASSERT_TRUE(driver->next_write(kReplyWait));

  constexpr int kLines = 20000;
  std::string burst;
  for (int i = 0; i < kLines; ++i) burst += fmt::format(R"({{"id":{},"cmd":"peek_pending_deep_link_nav"}})" "\n", i);
  // Sent from a thread of its own: the driver stops reading while its replies are not taken.
  std::atomic<bool> sent{false};
  std::thread sender([&] { sent = driver->send(burst); });
  // On a failure below, the driver is stopped first, so that the sender's write ends too.
  struct Join {
    std::thread& thread;
    PacketDriver& driver;
    ~Join() {
      if (!thread.joinable()) return;
      driver.stop();
      thread.join();
    }
  } join{sender, *driver};
  std::string replies;
  int writes = 0;
  int lines = 0;
  while (lines < kLines) {
    auto written = driver->next_write(kReplyWait);
    ASSERT_TRUE(written) << lines << " of " << kLines << " replies arrived";
    ++writes;
    lines += static_cast<int>(std::count(written->begin(), written->end(), '\n'));
    // Every write ends with a whole line.
    EXPECT_EQ(written->back(), '\n');
    replies += *written;
  }
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += fmt::format(R"({{"id":{},"ok":null}})" "\n", i);
  EXPECT_EQ(replies, expected);
  sender.join();  // every line was read, so the write has ended
  EXPECT_TRUE(sent);
  // One write a line would be 20,000; the input arrives in reads of up to 64 KiB (about 1,500 of
  // these lines), and a pipe hands them over in pieces of a few KiB at worst.
  EXPECT_LT(writes, kLines / 10) << writes << " writes";

  driver->close_input();
  EXPECT_EQ(driver->wait(60s), std::optional<int>(0));
}

// A quick reply never waits for a long line still being read or handled after it: it goes out in
// a write of its own, before the long line's. The input is a file, so that more of it is always
// ready and the reader never pauses on its own. Lines that stay short are still answered in a few
// writes, the same input read from a file.
TEST(HeadlessOutput, AQuickReplyGoesOutWhileALongLineIsStillBeingRead) {
  const std::string quick = R"({"id":"quick","cmd":"peek_pending_deep_link_nav"})" "\n";
  const std::string quick_reply = R"({"id":"quick","ok":null})" "\n";
  auto long_line = [](std::size_t bytes) {
    std::string line = R"({"id":"long","cmd":"peek_pending_deep_link_nav","args":{"pad":")";
    line.append(bytes, 'x');
    return line + "\"}}\n";
  };
  struct Stop {
    const char* what;
    std::string input;
  } stop[] = {
      {"an 8 MB line after it", quick + long_line(8u << 20)},
  };
  for (const Stop& c : stop) {
    SCOPED_TRACE(c.what);
    testing::TempDir home("velmoria-headless-output");
    const auto input = home / "input.jsonl";
    {
      std::FILE* file = std::fopen(input.c_str(), "wb");
      ASSERT_TRUE(file);
      const bool written = std::fwrite(c.input.data(), 1, c.input.size(), file) == c.input.size();
      ASSERT_EQ(std::fclose(file), 0);
      ASSERT_TRUE(written);
    }
    auto driver = PacketDriver::start(home, input.c_str());
    ASSERT_TRUE(driver);
    auto first = driver->next_write(kReplyWait);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, quick_reply) << "the quick reply waited for the long line";
    std::string rest;
    while (std::count(rest.begin(), rest.end(), '\n') < std::count(c.input.begin(), c.input.end(), '\n') - 1) {
      auto next = driver->next_write(kReplyWait);
      ASSERT_TRUE(next) << "a line after the quick one was not answered";
      rest += *next;
    }
    EXPECT_NE(rest.find("\"long\""), std::string::npos) << rest;
    EXPECT_EQ(driver->wait(60s), std::optional<int>(0));
  }

  constexpr int kLines = 20000;
  std::string burst;
  for (int i = 0; i < kLines; ++i) burst += fmt::format(R"({{"id":{},"cmd":"peek_pending_deep_link_nav"}})" "\n", i);
  testing::TempDir home("velmoria-headless-output");
  const auto input = home / "burst.jsonl";
  {
    std::FILE* file = std::fopen(input.c_str(), "wb");
    ASSERT_TRUE(file);
    const bool written = std::fwrite(burst.data(), 1, burst.size(), file) == burst.size();
    ASSERT_EQ(std::fclose(file), 0);
    ASSERT_TRUE(written);
  }
  auto driver = PacketDriver::start(home, input.c_str());
  ASSERT_TRUE(driver);
  int writes = 0, lines = 0;
  while (lines < kLines) {
    auto written = driver->next_write(kReplyWait);
    ASSERT_TRUE(written) << lines << " of " << kLines << " replies arrived";
    ++writes;
    lines += static_cast<int>(std::count(written->begin(), written->end(), '\n'));
  }
  EXPECT_LT(writes, kLines / 10) << writes << " writes: short lines were no longer gathered";
  EXPECT_EQ(driver->wait(60s), std::optional<int>(0));
}

}  // namespace
}  // namespace velmoria
