// The headless driver as a program a test talks to line by line: its input stays open until the
// test closes it, and its replies are read as they come. Standard error goes to a file. The
// program is killed and reaped at scope exit if it is still running.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/spawn.h"

namespace velmoria::testing {

class HeadlessProcess {
 public:
  // Starts argv[0] with `env` ("NAME=value"); nothing when it cannot be started.
  static std::optional<HeadlessProcess> start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                              const std::filesystem::path& stderr_file) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return std::nullopt;
    }
    const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto spawned = err < 0 ? Expected<pid_t, IoError>(std::unexpected(IoError::from_errno("open stderr file")))
                           : spawn_program(argv[0], argv, env, std::nullopt, SpawnStreams{in[0], out[1], err},
                                           SpawnGroup::Ours);
    if (err >= 0) ::close(err);
    ::close(in[0]);
    ::close(out[1]);
    if (!spawned) {
      ::close(in[1]);
      ::close(out[0]);
      return std::nullopt;
    }
    return HeadlessProcess(*spawned, in[1], out[0]);
  }

  HeadlessProcess(HeadlessProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        in_(std::exchange(other.in_, -1)),
        out_(std::exchange(other.out_, -1)),
        buffer_(std::move(other.buffer_)),
        head_(other.head_),
        scanned_(other.scanned_) {}
  HeadlessProcess& operator=(HeadlessProcess&&) = delete;
  ~HeadlessProcess() {
    close_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }

  // Writes every byte of `text` (blocking); false when the program no longer reads its input.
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

  // The next whole line of standard output, without its line feed; nothing at the end of the
  // output or when none arrived within `timeout`.
  std::optional<std::string> next_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto end = buffer_.find('\n', std::max(head_, scanned_)); end != std::string::npos) {
        std::string line = buffer_.substr(head_, end - head_);
        head_ = end + 1;
        if (head_ == buffer_.size() || head_ > (1u << 20)) {
          buffer_.erase(0, head_);
          head_ = 0;
        }
        scanned_ = head_;
        return line;
      }
      scanned_ = buffer_.size();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd fd{out_, POLLIN, 0};
      int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      read_some();
    }
  }

  // Waits for the program to end, keeping its output for next_line meanwhile; its exit status, or
  // nothing when a signal ended it or it had not ended within `timeout` (then it is killed).
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (exited < 0) return std::nullopt;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::close(exited);
        kill(SIGKILL);
        return std::nullopt;
      }
      pollfd fds[2] = {{exited, POLLIN, 0}, {out_, POLLIN, 0}};
      int ready = ::poll(fds, out_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) break;
      if (fds[1].revents) read_some();
      if (fds[0].revents) break;
    }
    ::close(exited);
    int status = 0;
    if (::waitpid(std::exchange(pid_, -1), &status, 0) < 0 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

  // Ends the program with `signal` and reaps it.
  void kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  HeadlessProcess(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}

  // One read of the output into the buffer; the end of the output closes it.
  void read_some() {
    char chunk[64 * 1024];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) ::close(std::exchange(out_, -1));
    else buffer_.append(chunk, static_cast<std::size_t>(n));
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::size_t head_ = 0;     // where the next line starts
  std::size_t scanned_ = 0;  // no line feed before this
};

}  // namespace velmoria::testing
