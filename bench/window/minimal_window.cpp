// The floor the shell is measured against: a bare GTK window with one WebKitGTK view that loads
// the same embedded page from the same kind of custom scheme, with just enough of a bridge for the
// page to report its first paint. No back end, no single instance, no policy header. It draws as
// the shell's view does, without the compositor, so the two are compared drawing the same way.
#include <chrono>
#include <cstdio>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/asset_server.h"
#include "app/asset_table.h"

namespace {

// Taken as the first statement of main, before gtk_init, so the reported time includes toolkit
// start-up, building the view and loading the page.
std::chrono::steady_clock::time_point g_started;
bool g_painted = false;

// The handler is registered with reply, so postMessage gives a promise. invoke unwraps the `ok`
// field that message() answers with, so a command resolves to null whatever its name. listen hands
// back an unsubscribe function that does nothing, as no events are sent.
constexpr const char* kBridge = R"JS((() => {
  const handler = window.webkit.messageHandlers.velmoria;
  window.__VELMORIA_BRIDGE__ = {
    invoke(cmd, args) { return handler.postMessage({ cmd, args }).then((reply) => reply.ok); },
    listen() { return () => {}; },
  };
})();)JS";

// Either form of report that message() accepts ends here, and a page may send more than one. The
// flag lets only the first print, so later reports cannot add a second figure.
void painted() {
  if (g_painted) return;
  g_painted = true;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_started);
  std::fprintf(stderr, "[window] first paint reported %lld ms after start\n", static_cast<long long>(ms.count()));
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const auto& assets = velmoria::embedded_interface();
  auto key = velmoria::resolve_asset_key(assets, webkit_uri_scheme_request_get_path(request));
  if (!key) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are not copied again: GBytes points into this heap string and its free function
  // deletes it with the last reference. The stream holds its own reference, so the body outlives
  // this function while WebKit is still reading.
  auto* body = new std::string(*assets.get(*key));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer d) { delete static_cast<std::string*>(d); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string type(velmoria::content_type_of(*key));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The response takes ownership of the headers here, which is why they are not released with the
  // other objects below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A paint is reported by a truthy `firstPaint` or by the watchdog command sent through invoke. A
// property the message lacks reads as undefined: it converts to false, and a `cmd` that is no
// string leaves name null, which g_free accepts.
gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
  JSCValue* first = jsc_value_object_get_property(value, "firstPaint");
  char* name = jsc_value_is_string(cmd) ? jsc_value_to_string(cmd) : nullptr;
  if (jsc_value_to_boolean(first) || (name && std::string(name) == "boot_watchdog_frontend_painted")) painted();
  g_free(name);
  g_object_unref(cmd);
  g_object_unref(first);
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), "{\"ok\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // TRUE tells WebKit that the reply has been dealt with here.
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  g_started = std::chrono::steady_clock::now();
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "velmoria", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "velmoria");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start so that the bridge object exists before the page's own scripts look
  // for it.
  WebKitUserScript* script = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The name must match both `messageHandlers.velmoria` in kBridge and the detail after `::` in
  // the signal below, or messages would not reach message().
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmoria", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmoria", G_CALLBACK(message), nullptr);
  // The context and the content manager can be given only at construction, so the view is made
  // with g_object_new, after the scheme and script are in place.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "velmoria://app/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
