/*
 * Turns the text a page posts into one invocation, or into a refusal when the text cannot be used.
 * The reply handle is wrapped in a shared one-shot guard before parsing starts, and the answers
 * for a bad message, an unknown command and a finished command pass through it. Memory failures
 * are caught around that whole path, so a refusal sent there cannot add a second answer to one
 * already given.
 */
#include "ipc/page_message.h"

#include <atomic>
#include <memory>
#include <new>

#include "core/log.h"

namespace velmoria {
namespace {

std::string error_json(std::string_view text) {
  // With the replace handler, invalid UTF-8 in the text becomes U+FFFD; the default handler would
  // throw an exception that take_page_message does not catch.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The message's one answer, whichever of the command and the refusal comes first.
class ReplyOnce {
 public:
  explicit ReplyOnce(ReplyHandle reply) : reply_(std::move(reply)) {}
  void send(Reply reply) {
    // Test and set are one atomic step, so of two threads answering together one gets through and
    // the other's reply is dropped.
    if (sent_.exchange(true)) return;
    reply_(std::move(reply));
  }

 private:
  ReplyHandle reply_;
  std::atomic<bool> sent_{false};
};

void dispatch_message(std::string_view text, const PageMessageRoute& route, const std::shared_ptr<ReplyOnce>& once) {
  auto message = parse_json(text);
  if (!message || !message->is_object()) return once->send(Reply{false, error_json("unreadable bridge message")});
  if (route.takes_first_paint && message->value("firstPaint", false) == true) {
    if (route.on_first_paint) route.on_first_paint();
    return once->send(Reply{true, "null"});
  }
  auto cmd = message->find("cmd");
  if (cmd == message->end() || !cmd->is_string())
    return once->send(Reply{false, error_json("unreadable bridge message")});
  Invocation invocation;
  invocation.name = cmd->get<std::string>();
  auto args = message->find("args");
  invocation.payload = args == message->end() ? Json(nullptr) : std::move(*args);
  invocation.window.label = route.window_label;
  invocation.window.embedded_page = route.embedded_page;
  if (route.on_first_paint && !route.painted_command.empty() && invocation.name == route.painted_command)
    route.on_first_paint();
  // The lambda shares ownership of the guard, so a command can still answer from a task after
  // take_page_message has returned.
  invocation.reply = [once](Reply r) { once->send(std::move(r)); };
  // Copied first, because dispatch may move the invocation away and the not-found text needs the
  // name.
  std::string name = invocation.name;
  if (!route.dispatcher->dispatch(std::move(invocation)))
    once->send(Reply{false, error_json(command_not_found_text(name))});
}

}  // namespace

std::string page_message_short_of_memory_text(std::size_t bytes) {
  return fmt::format("unreadable bridge message: not enough memory to take in its {} bytes; it was refused", bytes);
}

void take_page_message(std::string_view text, const PageMessageRoute& route, ReplyHandle reply) {
  std::shared_ptr<ReplyOnce> once;
  try {
    once = std::make_shared<ReplyOnce>(std::move(reply));
    dispatch_message(text, route, once);
  } catch (const std::bad_alloc&) {
    try {
      Reply refusal{false, error_json(page_message_short_of_memory_text(text.size()))};
      if (once) once->send(std::move(refusal));
      else reply(std::move(refusal));  // not moved: the room for the guard was what ran out
    } catch (const std::bad_alloc&) {
      log_line("[bridge] not enough memory to refuse a message of {} bytes", text.size());
    }
  }
}

std::string page_reply_body(const Reply& reply) {
  // reply.json is already JSON text and is inserted unquoted: an ok reply holding null becomes
  // {"ok":null}.
  if (reply.ok) return "{\"ok\":" + reply.json + "}";
  return "{\"err\":" + reply.json + (reply.said ? ",\"said\":true}" : "}");
}

}  // namespace velmoria
