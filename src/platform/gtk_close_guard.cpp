#include "platform/gtk_close_guard.h"

#include <utility>

#include "core/log.h"

namespace velmoria::gtk {
namespace {

// One view's unanswered close, kept on the view.
struct Closing {
  std::function<void()> gone;
  guint deadline = 0;

  void stop_deadline() {
    if (deadline) g_source_remove(std::exchange(deadline, 0));
  }
  void let_go() {
    stop_deadline();
    if (auto done = std::exchange(gone, nullptr)) {
      log_line("[window] the page let its window go");
      done();
    }
  }
};

Closing* closing_of(WebKitWebView* view) {
  if (auto* known = static_cast<Closing*>(g_object_get_data(G_OBJECT(view), "velmoria-closing"))) return known;
  auto* closing = new Closing;
  g_object_set_data_full(G_OBJECT(view), "velmoria-closing", closing, [](gpointer d) {
    auto* state = static_cast<Closing*>(d);
    state->stop_deadline();
    delete state;
  });
  // The page let go (no question, or the member confirmed). A page closing itself unasked is not
  // the member closing the window: nothing happens then.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     static_cast<Closing*>(data)->let_go();
                   }),
                   closing);
  // The page put its question: the member takes as long as they need to answer it.
  g_signal_connect(view, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
                     auto* state = static_cast<Closing*>(data);
                     if (state->gone && webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
                       state->stop_deadline();
                     return FALSE;
                   }),
                   closing);
  return closing;
}

}  // namespace

void close_asking_page(WebKitWebView* view, std::function<void()> gone, std::chrono::milliseconds deadline) {
  Closing* closing = closing_of(view);
  closing->stop_deadline();
  closing->gone = std::move(gone);
  closing->deadline = g_timeout_add(static_cast<guint>(deadline.count()), +[](gpointer data) -> gboolean {
    auto* state = static_cast<Closing*>(data);
    state->deadline = 0;
    log_line("[window] the page did not answer the close within its deadline; closing without it");
    state->let_go();
    return G_SOURCE_REMOVE;
  }, closing);
  webkit_web_view_try_close(view);
}

}  // namespace velmoria::gtk
