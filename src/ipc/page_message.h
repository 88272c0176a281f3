// One message of the script bridge (docs/bridge.md), as both bridges take it: the window's
// (platform/gtk_bridge.cpp) and the one served to a browser (apps/headless/interface_server.cpp).
// The page posts {"cmd": <name>, "args": <payload>} ("args" may be left out) or {"firstPaint": true}.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ipc/dispatcher.h"

namespace velmoria {

struct PageMessageRoute {
  const Dispatcher* dispatcher = nullptr;
  std::string window_label = "main";
  // Whether {"firstPaint": true} is a message here (answered null); elsewhere it is an unreadable one.
  bool takes_first_paint = false;
  // The page reported its first paint: such a message, or an invocation of `painted_command`
  // (dispatched as usual).
  std::function<void()> on_first_paint;
  std::string_view painted_command;
  // The bridge checked that the message comes from a page of the embedded files.
  bool embedded_page = false;
};

// Reads the message (`text`, its JSON) and dispatches its invocation; `reply` is called exactly
// once: with the command's answer, "Command <name> not found", null for a first paint, or the
// refusal "unreadable bridge message". Memory running short while the message is read or handed
// over refuses that message, with a sentence that says so, and nothing is thrown: the bridge (a
// toolkit callback, a server thread) goes on with the next message. A command body that throws is
// answered by the command table.
void take_page_message(std::string_view text, const PageMessageRoute& route, ReplyHandle reply);

// The reply as the page's bridge reads it: {"ok": <answer>} or {"err": <text>}, with "said": true
// when the text is a sentence written for a person (the bridge's `said(text)` then answers true).
std::string page_reply_body(const Reply& reply);

// The refusal text of a message memory ran short for.
std::string page_message_short_of_memory_text(std::size_t bytes);

}  // namespace velmoria
