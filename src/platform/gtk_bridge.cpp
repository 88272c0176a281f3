#include "platform/gtk_bridge.h"

#include <jsc/jsc.h>

#include <memory>
#include <new>

#include "core/log.h"
#include "ipc/page_message.h"
#include "platform/gtk_main_thread.h"
#include "platform/gtk_web_view.h"

namespace velmoria::gtk {
namespace {

constexpr std::string_view kPaintedCommand = "boot_watchdog_frontend_painted";

// One page message waiting for its answer. Answered (or released) on the main thread only, since
// WebKit objects are not to be touched elsewhere; the invocation may end on any thread.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PageReply(PageReply&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}
  PageReply& operator=(PageReply&&) = delete;
  ~PageReply() {
    if (!reply_) return;
    on_main_thread([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void send(const Reply& answered) {
    std::string text = page_reply_body(answered);
    on_main_thread([reply = std::exchange(reply_, nullptr), context = std::exchange(context_, nullptr),
                    text = std::move(text)] {
      JSCValue* value = jsc_value_new_from_json(context, text.c_str());
      if (value) {
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, "the back end's answer is not JSON");
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct Attached {
  WebKitWebView* view;
  BridgeEndpoint endpoint;
  PageMessageRoute route;  // made once, so a message costs no copy of it
};

std::string error_json(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* attached = static_cast<Attached*>(data);
  // A toolkit callback must not throw: memory running short refuses this message only (inside
  // take_page_message, or here, before the message was read).
  try {
    auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    // Only the application's own pages reach the back end.
    if (!is_own_page(webkit_web_view_get_uri(attached->view), attached->endpoint.origin)) {
      answer->send(Reply{false, error_json("this page may not call the application")});
      return TRUE;
    }
    char* text = jsc_value_to_json(value, 0);
    std::unique_ptr<char, decltype(&g_free)> owned(text, &g_free);
    take_page_message(text ? std::string_view(text) : std::string_view("null"), attached->route,
                      [answer](Reply r) { answer->send(r); });
  } catch (const std::bad_alloc&) {
    log_line("[bridge] not enough memory to take a page message; it goes unanswered");
  }
  return TRUE;
}

}  // namespace

void attach_bridge(WebKitWebView* view, BridgeEndpoint endpoint) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
  PageMessageRoute route;
  route.dispatcher = endpoint.dispatcher;
  route.window_label = endpoint.window_label;
  route.takes_first_paint = true;
  route.on_first_paint = endpoint.on_first_paint;
  route.painted_command = kPaintedCommand;
  // Messages reach the route only after on_message's own-page check.
  route.embedded_page = true;
  auto* attached = new Attached{view, std::move(endpoint), std::move(route)};
  g_signal_connect_data(content, "script-message-with-reply-received::velmoria", G_CALLBACK(on_message), attached,
                        [](gpointer d, GClosure*) { delete static_cast<Attached*>(d); }, GConnectFlags(0));
  // The view may go before its content manager: stop answering for it.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](WebKitWebView* self, gpointer) {
                     WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(self);
                     g_signal_handlers_disconnect_matched(manager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                          reinterpret_cast<gpointer>(on_message), nullptr);
                   }),
                   nullptr);
}

std::string emit_script(std::string_view event, const Json& payload) {
  // ASCII-only JSON is a valid script literal everywhere (no raw U+2028 in it).
  auto literal = [](const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); };
  return "window.__VELMORIA_BRIDGE__ && window.__VELMORIA_BRIDGE__.__emit(" + literal(Json(std::string(event))) + ", " +
         literal(payload) + ");";
}

void WebViewEventSink::set_views(Views views) {
  std::lock_guard lock(mutex_);
  views_ = std::move(views);
}

void WebViewEventSink::emit(std::string_view event, const Json& payload) {
  on_main_thread([this, script = emit_script(event, payload)] {
    Views views;
    {
      std::lock_guard lock(mutex_);
      views = views_;
    }
    if (!views) return;
    for (WebKitWebView* view : views())
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  });
}

}  // namespace velmoria::gtk
