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

Closing* known_closing(WebKitWebView* view) {
  return static_cast<Closing*>(g_object_get_data(G_OBJECT(view), "velmoria-closing"));
}

Closing* closing_of(WebKitWebView* view) {
  if (auto* known = known_closing(view)) return known;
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
  return closing;
}

}  // namespace

bool close_is_asked(WebKitWebView* view) {
  const Closing* closing = known_closing(view);
  return closing && closing->gone;
}

void page_asks_before_close(WebKitWebView* view) {
  // The member takes as long as they need to answer it.
  if (Closing* closing = known_closing(view); closing && closing->gone) closing->stop_deadline();
}

void member_stayed(WebKitWebView* view) {
  if (Closing* closing = known_closing(view)) {
    closing->stop_deadline();
    if (std::exchange(closing->gone, nullptr)) log_line("[window] the member kept the window open");
  }
}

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
