/*
 * Turns the bytes of a descriptor into a queue of text lines and hands them out one at a time.
 * next_until first empties the queue, then reports the end, and only then waits and reads once
 * more through the framer, which cuts lines and keeps an unfinished one for the next read. A
 * framer failure is queued behind the lines cut before it, so those are still delivered. One mutex
 * guards the reading; the ended flag is atomic so that it can be asked meanwhile.
 */
#include "mcp_host/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/text/utf8.h"

namespace velmoria::mcp_host {

std::optional<McpError> StdioLineFramer::fail(McpError error) {
  stopped_ = true;
  partial_.clear();
  partial_.shrink_to_fit();
  return error;
}

std::optional<McpError> StdioLineFramer::feed(std::string_view bytes, const Deliver& deliver) {
  if (stopped_) return std::nullopt;
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    // With a limit of 10, nine bytes plus the newline pass and ten bytes fail, even before their
    // newline has come. A carriage return counts too, since it is removed only later.
    const std::size_t take = newline == std::string_view::npos ? bytes.size() : newline;
    // The line so far plus its newline (still to come, or here) may not pass the limit.
    if (partial_.size() + take + 1 > limit_)
      return fail(McpError::transport(fmt::format("MCP stdio line exceeded {} bytes", limit_)));
    partial_.append(bytes.substr(0, take));
    if (newline == std::string_view::npos) return std::nullopt;
    bytes.remove_prefix(newline + 1);
    std::string line = std::move(partial_);
    partial_.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!text::is_valid_utf8(line)) return fail(McpError::transport("MCP stdio line was not valid UTF-8"));
    // Whatever follows this line in `bytes` is dropped once the listener answers false.
    if (!deliver(std::move(line))) {
      stopped_ = true;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<McpError> StdioLineFramer::finish() {
  if (stopped_) return std::nullopt;
  stopped_ = true;
  if (partial_.empty()) return std::nullopt;
  return fail(McpError::transport("MCP stdio line ended before a newline"));
}

namespace {

McpError read_failure(int code) {
  return McpError::transport(
      fmt::format("read from MCP server failed: {}", std::error_code(code, std::generic_category()).message()));
}

}  // namespace

StdioLineSource::StdioLineSource(UniqueFd fd, int stop_fd, std::size_t line_limit)
    : fd_(std::move(fd)), stop_fd_(stop_fd), framer_(line_limit) {}

StdioLineSource::Waited StdioLineSource::wait_readable(Clock::time_point deadline, bool for_output) {
  for (;;) {
    timespec timeout{};
    timespec* limit = nullptr;
    if (deadline != Clock::time_point::max()) {
      // Past the deadline the wait is still made, without waiting: what is already in the pipe is
      // taken, as a reply that came just in time must be.
      const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
      // 1.5 seconds left becomes tv_sec 1 and tv_nsec 500000000.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      limit = &timeout;
    }
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    const int ready = ::ppoll(fds, for_output ? 2 : 1, limit, nullptr);
    if (ready < 0) {
      // The loop works out the remaining time again, so a signal does not lengthen the wait.
      if (errno == EINTR) continue;
      if (for_output) end_with(read_failure(errno));
      return Waited::Failed;
    }
    // The stop descriptor is looked at before the output, so a stop wins even when a line is
    // waiting to be read.
    if (fds[0].revents != 0) return Waited::Stopped;
    if (ready == 0) return Waited::TimedOut;
    // Any event counts, not just POLLIN: a hang-up or an error must reach read_some, which then
    // reports the end or the failure.
    if (for_output && fds[1].revents != 0) return Waited::Readable;
  }
}

void StdioLineSource::end_with(std::optional<McpError> failure) {
  if (failure) ready_.emplace_back(std::move(*failure));
  ended_.store(true, std::memory_order_release);
}

void StdioLineSource::read_some() {
  char buffer[kStdioReadBuffer];
  const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
  if (n < 0) {
    // An interrupted or empty-handed read is no end: next_until goes round and waits again.
    if (errno != EINTR && errno != EAGAIN) end_with(read_failure(errno));
    return;
  }
  if (n == 0) return end_with(framer_.finish());
  auto failure = framer_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), [&](std::string line) {
    ready_.emplace_back(std::move(line));
    return true;
  });
  if (failure) end_with(std::move(failure));
}

StdioLineSource::Next StdioLineSource::next_until(Clock::time_point deadline) {
  // Held through the wait as well, so a second caller blocks here until the first has its answer.
  std::lock_guard lock(mutex_);
  for (;;) {
    if (!ready_.empty()) {
      Next next{Outcome::Received, std::move(ready_.front())};
      ready_.pop_front();
      return next;
    }
    if (ended_.load(std::memory_order_acquire)) return {Outcome::Closed, std::string()};
    switch (wait_readable(deadline, true)) {
      case Waited::Stopped: return {Outcome::Stopped, std::string()};
      case Waited::TimedOut: return {Outcome::TimedOut, std::string()};
      case Waited::Failed: continue;  // the failure is queued, then the end
      case Waited::Readable: read_some(); break;
    }
  }
}

bool StdioLineSource::hold_until(Clock::time_point deadline) {
  return wait_readable(deadline, false) != Waited::Stopped;
}

bool StdioLineSource::ended() const {
  if (ended_.load(std::memory_order_acquire)) return true;
  // Asked without taking the reader's turn: a pipe whose every writer has gone says so at once,
  // whatever is still unread in it.
  pollfd output{fd_.get(), POLLIN, 0};
  return ::poll(&output, 1, 0) > 0 && (output.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace velmoria::mcp_host
