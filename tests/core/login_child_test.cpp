#include "core/login_child.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace velmoria {
namespace {

using namespace std::chrono_literals;

// What one stream said, and whether it has ended.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  bool ended = false;

  OutputSink sink() {
    return [this](std::string_view chunk) {
      std::lock_guard lock(mutex);
      if (chunk.empty()) ended = true;
      text.append(chunk);
      changed.notify_all();
    };
  }
  bool wait_for_text(std::string_view part) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return text.find(part) != std::string::npos; });
  }
};

// Stops the child at scope exit, whatever the test did, and waits for its readers: their sinks
// write into the test's `Heard` objects, which must outlive the last chunk.
struct Started {
  std::unique_ptr<LoginChild> child;
  ~Started() {
    if (!child) return;
    (void)child->kill_and_reap(5s);
    (void)child->wait_streams_closed(10s);
  }
};

TEST(LoginChild, ReadsALineLaterAndDrainsBothStreamsToTheirEnd) {
  Heard out, err;
  Started run;
  auto child = LoginChild::spawn({"/bin/sh", "-c", "echo ready; echo to-err >&2; read line; echo \"got $line\"; exit 3"},
                                 {}, out.sink(), err.sink());
  ASSERT_TRUE(child.has_value()) << child.error().display();
  run.child = std::move(*child);
  ASSERT_TRUE(out.wait_for_text("ready"));
  EXPECT_FALSE(*run.child->try_wait());  // waiting for its line, not ended
  ASSERT_TRUE(run.child->write_stdin("code-1\n").has_value());
  ASSERT_TRUE(run.child->wait_streams_closed(10s));
  EXPECT_TRUE(out.ended);
  EXPECT_TRUE(err.ended);
  EXPECT_EQ(out.text, "ready\ngot code-1\n");
  EXPECT_EQ(err.text, "to-err\n");
  ASSERT_TRUE(run.child->kill_and_reap(5s).has_value());
  EXPECT_EQ(*run.child->try_wait(), std::optional<int>(3));
}

TEST(LoginChild, StaysInOurProcessGroupAndIsKilledAndReaped) {
  Heard out;
  Started run;
  auto child = LoginChild::spawn({"/bin/sh", "-c", "ps -o pgid= -p $$; exec sleep 60"}, {}, out.sink(), {});
  ASSERT_TRUE(child.has_value());
  run.child = std::move(*child);
  ASSERT_TRUE(out.wait_for_text("\n"));
  EXPECT_EQ(std::stol(out.text), static_cast<long>(::getpgrp()));
  auto reaped = run.child->kill_and_reap(5s);
  ASSERT_TRUE(reaped.has_value());
  EXPECT_TRUE(*reaped);
  EXPECT_EQ(*run.child->try_wait(), std::optional<int>(128 + SIGKILL));
}

TEST(LoginChild, ALateWriteIsAnErrorNotASignal) {
  Started run;
  auto child = LoginChild::spawn({"/bin/true"}, {}, {}, {});
  ASSERT_TRUE(child.has_value());
  run.child = std::move(*child);
  ASSERT_TRUE(run.child->wait_streams_closed(10s));
  ASSERT_TRUE(*run.child->kill_and_reap(5s));
  // The reader is gone: without the guard this write would end the test process with SIGPIPE.
  auto late = run.child->write_stdin(std::string(200000, 'x'));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().code, EPIPE);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(LoginChild, ConfinedEnvironmentAndMissingProgram) {
  Heard out;
  Started run;
  auto child = LoginChild::spawn({"sh", "-c", "echo \"[$ONLY][$HOME]\""},
                                 {.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "ONLY=this"}, .cwd = {}},
                                 out.sink(), {});
  ASSERT_TRUE(child.has_value());
  run.child = std::move(*child);
  ASSERT_TRUE(run.child->wait_streams_closed(10s));
  EXPECT_EQ(out.text, "[this][]\n");
  auto missing = LoginChild::spawn({"no-such-program-here"}, {.env = std::vector<std::string>{"PATH=/nonexistent"}, .cwd = {}}, {}, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace velmoria
