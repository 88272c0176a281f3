#include "mcp_host/line_reader.h"

#include <poll.h>
#include <unistd.h>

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

void read_lines(int fd, int wake_fd, const StdioLineFramer::Deliver& deliver,
                const std::function<void(McpError)>& fail, std::size_t line_limit) {
  StdioLineFramer framer(line_limit);
  char buffer[kStdioReadBuffer];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail(read_failure(errno));
      return;
    }
    if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return;
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      fail(read_failure(errno));
      return;
    }
    if (n == 0) {
      if (auto error = framer.finish()) fail(std::move(*error));
      return;
    }
    if (auto error = framer.feed(std::string_view(buffer, static_cast<std::size_t>(n)), deliver)) {
      fail(std::move(*error));
      return;
    }
    if (framer.stopped()) return;
  }
}

}  // namespace velmoria::mcp_host
