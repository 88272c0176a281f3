#include "mcp_host/child_transport.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "mcp_host/jsonrpc.h"
#include "mcp_host/line_reader.h"
#include "mcp_host/quiet_spell.h"

namespace velmoria::mcp_host {

// What the reader thread owns: the child's output and the descriptor that tells it to let go.
struct ChildTransport::Reader {
  UniqueFd output;
  UniqueFd wake;
};

ChildTransport::ChildTransport(std::unique_ptr<PipedChild> child, std::shared_ptr<ReplyChannel> channel,
                               std::shared_ptr<Reader> reader)
    : child_(std::move(child)),
      channel_(std::move(channel)),
      reader_(std::move(reader)),
      stop_wake_(std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {
  stop_->on_stop([channel = channel_, wake = stop_wake_] {
    channel->stop();
    const std::uint64_t one = 1;
    if (*wake) (void)!::write(wake->get(), &one, sizeof one);
  });
}

Expected<std::unique_ptr<ChildTransport>, IoError> ChildTransport::spawn(const std::vector<std::string>& argv,
                                                                         const PipedChildOptions& options) {
  auto child = TRY(PipedChild::spawn(argv, options));
  auto reader = std::make_shared<Reader>();
  reader->output = child->take_stdout();
  reader->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!reader->wake) return std::unexpected(IoError::from_errno("eventfd for the output reader"));
  auto channel = std::make_shared<ReplyChannel>();
  try {
    std::thread([channel, reader] {
      read_lines(
          reader->output.get(), reader->wake.get(), [&](std::string line) { return channel->send(std::move(line)); },
          [&](McpError error) { channel->send(std::move(error)); });
      reader->output.reset();
      channel->close_sending();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(IoError{"start the output reader", e.code().value()});
  }
  return std::unique_ptr<ChildTransport>(new ChildTransport(std::move(child), std::move(channel), std::move(reader)));
}

ChildTransport::~ChildTransport() {
  // The reader may be blocked handing over a line, or waiting for output that a stray process of
  // the child's could hold open: release both before the child goes.
  channel_->close_receiving();
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(reader_->wake.get(), &one, sizeof one);
  child_.reset();
}

Expected<void, McpError> ChildTransport::send_line(std::string_view line) {
  return send_line_until(line, std::chrono::steady_clock::time_point::max());
}

Expected<void, McpError> ChildTransport::send_line_until(std::string_view line,
                                                         std::chrono::steady_clock::time_point deadline) {
  if (stop_->stopped()) return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
  std::string framed;
  framed.reserve(line.size() + 1);
  framed.append(line);
  framed.push_back('\n');
  auto written = child_->write_stdin(framed, deadline, stop_wake_->get());
  if (written) return {};
  switch (written.error().code) {
    case ETIMEDOUT:
      return std::unexpected(McpError::timeout());
    case ECANCELED:
      return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
    default:
      return std::unexpected(McpError::transport(fmt::format("write to MCP server failed: {}", written.error().os_text())));
  }
}

Expected<Json, McpError> ChildTransport::await_reply(std::uint64_t id, const ReplyWait& wait) {
  QuietSpell spell(wait, std::chrono::steady_clock::now());
  for (;;) {
    // Checked before taking anything: a server that always has another message waiting must not
    // carry the exchange past its wait.
    if (std::chrono::steady_clock::now() >= spell.until()) return std::unexpected(McpError::timeout());
    if (spell.flooding() && !channel_->hold_until(std::min(spell.next_take(), spell.until())))
      return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
    auto received = channel_->receive_until(spell.until());
    switch (received.outcome) {
      case ReplyChannel::Outcome::TimedOut:
        return std::unexpected(McpError::timeout());
      case ReplyChannel::Outcome::Stopped:
        return std::unexpected(McpError::transport(std::string(kCallStoppedText)));
      case ReplyChannel::Outcome::Closed:
        return std::unexpected(McpError::transport(std::string(kOutputClosedText)));
      case ReplyChannel::Outcome::Received:
        break;
    }
    if (auto* error = std::get_if<McpError>(&received.entry)) return std::unexpected(std::move(*error));
    auto parsed = parse_json(std::get<std::string>(received.entry));
    if (!parsed) return std::unexpected(McpError::decode(parsed.error().message));
    if (reply_id(*parsed) == id) return std::move(*parsed);
    spell.message_at(std::chrono::steady_clock::now());
  }
}

bool ChildTransport::alive() { return child_->running() && !channel_->sending_closed(); }

}  // namespace velmoria::mcp_host
