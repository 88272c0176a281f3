#include "platform/gtk_close_guard.h"

#include <string>
#include <utility>

#include "core/log.h"
#include "platform/gtk_page_questions.h"

namespace velmoria::gtk {
namespace {

// What the page last told the window it holds (window-unsaved.ts); nothing told: nothing held.
struct Unsaved {
  bool dirty = false;
  std::string lost;
};

constexpr const char* kUnsavedKey = "velmoria-unsaved";
constexpr const char* kUnsavedHandler = "velmoriaUnsaved";

const Unsaved* told_unsaved(WebKitWebView* view) {
  return static_cast<const Unsaved*>(g_object_get_data(G_OBJECT(view), kUnsavedKey));
}

// One view's unanswered close, kept on the view.
struct Closing {
  WebKitWebView* view = nullptr;
  std::function<void()> gone;
  guint deadline = 0;
  bool asked = false;          // the page put its own question for this close
  bool asking_itself = false;  // the window's own question is on show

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
  // The close went unanswered by the page (its deadline passed, or the web engine let a busy page go
  // without its question): what the page last said it holds decides, not how long it was silent.
  void decide_unanswered(const char* what);
};

Closing* known_closing(WebKitWebView* view) {
  return static_cast<Closing*>(g_object_get_data(G_OBJECT(view), "velmoria-closing"));
}

void member_stayed_on(Closing* closing) {
  closing->stop_deadline();
  closing->asked = false;
  if (std::exchange(closing->gone, nullptr)) log_line("[window] the member kept the window open");
}

void Closing::decide_unanswered(const char* what) {
  stop_deadline();
  const Unsaved* unsaved = told_unsaved(view);
  if (!unsaved || !unsaved->dirty) {
    log_line("[window] the page {} and holds nothing unsaved", what);
    return let_go();
  }
  if (std::exchange(asking_itself, true)) return;
  log_line("[window] the page {} but last said it holds unsaved work", what);
  // The view is held until the answer, which may come as the window goes away under the question.
  auto* held = WEBKIT_WEB_VIEW(g_object_ref(view));
  ask_over_unanswering_page(view, unsaved->lost, [held](bool go) {
    Closing* self = known_closing(held);
    if (self) {
      self->asking_itself = false;
      if (self->gone) {  // else the page let go, or the member stayed, meanwhile
        if (go)
          self->let_go();
        else
          member_stayed_on(self);
      }
    }
    g_object_unref(held);
  });
}


Closing* closing_of(WebKitWebView* view) {
  if (auto* known = known_closing(view)) return known;
  auto* closing = new Closing;
  closing->view = view;
  g_object_set_data_full(G_OBJECT(view), "velmoria-closing", closing, [](gpointer d) {
    auto* state = static_cast<Closing*>(d);
    state->stop_deadline();
    delete state;
  });
  // The page let go (no question, or the member confirmed). A page closing itself unasked is not
  // the member closing the window: nothing happens then.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* state = static_cast<Closing*>(data);
                     if (state->gone && !state->asked)
                       state->decide_unanswered("was let go without its question");
                     else
                       state->let_go();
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
  if (Closing* closing = known_closing(view); closing && closing->gone) {
    closing->stop_deadline();
    closing->asked = true;
  }
}

void member_stayed(WebKitWebView* view) {
  if (Closing* closing = known_closing(view)) member_stayed_on(closing);
}

void close_asking_page(WebKitWebView* view, std::function<void()> gone, std::chrono::milliseconds deadline) {
  Closing* closing = closing_of(view);
  closing->stop_deadline();
  closing->asked = false;
  closing->gone = std::move(gone);
  closing->deadline = g_timeout_add(static_cast<guint>(deadline.count()), +[](gpointer data) -> gboolean {
    auto* state = static_cast<Closing*>(data);
    state->deadline = 0;
    state->decide_unanswered("did not answer the close within its deadline");
    return G_SOURCE_REMOVE;
  }, closing);
  webkit_web_view_try_close(view);
}

bool page_holds_unsaved(WebKitWebView* view) {
  const Unsaved* unsaved = told_unsaved(view);
  return unsaved && unsaved->dirty;
}

void take_unsaved_state(WebKitWebView* view, bool dirty, std::string lost) {
  g_object_set_data_full(G_OBJECT(view), kUnsavedKey, new Unsaved{dirty, std::move(lost)},
                         [](gpointer d) { delete static_cast<Unsaved*>(d); });
}

void hear_unsaved_state(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect_object(
      content, "script-message-with-reply-received::velmoriaUnsaved",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
        auto* told = static_cast<WebKitWebView*>(data);
        if (jsc_value_is_object(value)) {
          JSCValue* dirty = jsc_value_object_get_property(value, "dirty");
          JSCValue* lost = jsc_value_object_get_property(value, "lost");
          char* words = jsc_value_is_string(lost) ? jsc_value_to_string(lost) : nullptr;
          take_unsaved_state(told, jsc_value_is_boolean(dirty) && jsc_value_to_boolean(dirty), words ? words : "");
          g_free(words);
          g_object_unref(dirty);
          g_object_unref(lost);
        }
        JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, none);
        g_object_unref(none);
        return TRUE;
      }),
      view, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kUnsavedHandler, nullptr);
}

}  // namespace velmoria::gtk
