/*
 * Puts the page's own script dialogs, and the window's question over a page that does not answer,
 * on show as GTK message dialogs. on_script_dialog takes WebKit's signal, page_question picks the
 * words, and an Asking keeps the script dialog and the view alive until the response; the page's
 * script waits meanwhile, but the main loop does not. ask_over_unanswering_page works the same way
 * with a plain callback instead of a script dialog. In both, a dialog that goes away without a
 * button counts as staying, and a second ending is ignored.
 */
#include "platform/gtk_page_questions.h"

#include <fmt/format.h>

#include <utility>

#include "core/log.h"
#include "platform/gtk_close_guard.h"
#include "platform/gtk_web_view.h"

namespace velmoria::gtk {
namespace {

// kEnglish and kSpanish fill these by position, so a new string goes into both at the same place.
struct Words {
  const char* close_title;       // "Close {}?"
  const char* leave_title;       // a reload or a move out of the page
  const char* lost_default;      // when the page did not say what would be lost
  const char* keep_working;
  const char* close_discard;
  const char* leave_discard;
  const char* stay;
  const char* ok;
  const char* unanswering;       // before what the page said it holds, when it does not answer
};

constexpr Words kEnglish{
    "Close {}?",
    "Leave without saving?",
    "The changes you have not saved will be lost.",
    "Keep working",
    "Close and discard",
    "Discard and leave",
    "Stay",
    "OK",
    "The page is not answering, so it cannot save anything now.",
};
constexpr Words kSpanish{
    "¿Cerrar {}?",
    "¿Salir sin guardar?",
    "Se perderán los cambios que no has guardado.",
    "Seguir trabajando",
    "Cerrar y descartar",
    "Descartar y salir",
    "Quedarme",
    "Aceptar",
    "La página no responde, así que ahora no puede guardar nada.",
};

// An empty window title counts as none; the application's name comes next, then the fixed one.
std::string app_name_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
  return title && *title ? title : g_get_application_name() ? g_get_application_name() : "Velmoria Studio";
}

// One question on show, answered once: by a button, or by the dialog going away unanswered (the
// window closing under it), which keeps everything as it is.
struct Asking {
  WebKitScriptDialog* dialog;
  WebKitWebView* view;
  bool before_unload;
  bool done = false;

  void finish(bool go) {
    // released calls finish again after a response; without this guard its false would follow a
    // yes.
    if (std::exchange(done, true)) return;
    // An alert has no yes or no to set. For the others the answer must be in place before
    // webkit_script_dialog_close lets the page go on.
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT)
      webkit_script_dialog_confirm_set_confirmed(dialog, go);
    if (before_unload && !go) member_stayed(view);
    webkit_script_dialog_close(dialog);
  }
};

// The close box and Escape give other responses than ACCEPT, so they keep the page.
void answered(GtkDialog* shown, gint response, gpointer data) {
  static_cast<Asking*>(data)->finish(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(shown));
}

void released(gpointer data, GClosure*) {
  auto* asking = static_cast<Asking*>(data);
  // Comes before the references are dropped, since finish uses both the dialog and the view.
  asking->finish(false);
  webkit_script_dialog_unref(asking->dialog);
  g_object_unref(asking->view);
  delete asking;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  QuestionKind kind;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      kind = QuestionKind::before_unload;
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      kind = QuestionKind::confirm;
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      kind = QuestionKind::alert;
      break;
    default:
      // Left to WebKit: a prompt, for one, needs typed text, which these dialogs cannot take.
      return FALSE;
  }
  const bool before_unload = kind == QuestionKind::before_unload;
  // Tells a closing window from a reload or a move: both raise the same before-unload dialog but
  // get different words.
  const bool closing = before_unload && close_is_asked(view);
  if (before_unload) page_asks_before_close(view);
  const char* said = webkit_script_dialog_get_message(dialog);
  const std::string name = app_name_of(view);
  // The page's script waits on this answer, so its language is the one it last told the window.
  PageQuestion words = page_question(kind, page_speaks_spanish(view).value_or(false), closing, name, said ? said : "");

  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* shown = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            before_unload ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                            "%s", words.primary.c_str());
  if (!words.secondary.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(shown), "%s", words.secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(shown), name.c_str());
  // An alert has no `stay` word, so it shows one button, which then becomes the default.
  if (!words.stay.empty()) gtk_dialog_add_button(GTK_DIALOG(shown), words.stay.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(shown), words.go.c_str(), GTK_RESPONSE_ACCEPT);
  // Enter keeps the work: losing it takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(shown), words.stay.empty() ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
  // The signal returns before the answer exists, so both objects are referenced here; holding the
  // script dialog also tells WebKit that it will be closed later. released gives both back.
  auto* asking = new Asking{webkit_script_dialog_ref(dialog), WEBKIT_WEB_VIEW(g_object_ref(view)), before_unload};
  g_signal_connect_data(shown, "response", G_CALLBACK(answered), asking, released, GConnectFlags(0));
  log_line("[window] the page asks a question{}", closing ? " before the window closes" : "");
  gtk_widget_show(shown);
  return TRUE;
}

}  // namespace

// Words only, with no GTK, in the order primary, secondary, stay, go. For before_unload with
// closing true, the name "Studio" and nothing said, English gives "Close Studio?", the default
// loss sentence, "Keep working" and "Close and discard".
PageQuestion page_question(QuestionKind kind, bool spanish, bool closing, const std::string& app_name,
                           const std::string& said) {
  const Words& w = spanish ? kSpanish : kEnglish;
  switch (kind) {
    case QuestionKind::before_unload:
      if (closing)
        return {fmt::format(fmt::runtime(w.close_title), app_name), said.empty() ? w.lost_default : said, w.keep_working,
                w.close_discard};
      return {w.leave_title, said.empty() ? w.lost_default : said, w.stay, w.leave_discard};
    case QuestionKind::confirm:
      // The page asks confirm() only before its guard lets unsaved work go (its question says so).
      return {said, "", w.stay, w.leave_discard};
    case QuestionKind::alert:
      return {said, "", "", w.ok};
    case QuestionKind::unanswered_close:
      return {fmt::format(fmt::runtime(w.close_title), app_name),
              fmt::format("{} {}", w.unanswering, said.empty() ? w.lost_default : said), w.keep_working,
              w.close_discard};
  }
  // A value outside the enumerators is worded like an alert.
  return {said, "", "", w.ok};
}

// An empty `lost` falls back to the default sentence. `answered` gets true for the discard button
// alone.
void ask_over_unanswering_page(WebKitWebView* view, const std::string& lost, std::function<void(bool go)> answered) {
  const std::string name = app_name_of(view);
  PageQuestion words =
      page_question(QuestionKind::unanswered_close, page_speaks_spanish(view).value_or(false), true, name, lost);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* shown = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", words.primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(shown), "%s", words.secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(shown), name.c_str());
  gtk_dialog_add_button(GTK_DIALOG(shown), words.stay.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(shown), words.go.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
  // Answered once: by a button, or by the dialog going away unanswered, which keeps the window.
  struct Waiting {
    std::function<void(bool)> answered;
    void finish(bool go) {
      // Emptied before the call: `done` may close the window and so destroy this dialog, and the
      // finish(false) that follows must find nothing to call.
      if (auto done = std::exchange(answered, nullptr)) done(go);
    }
  };
  g_signal_connect_data(
      shown, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        static_cast<Waiting*>(data)->finish(response == GTK_RESPONSE_ACCEPT);
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      new Waiting{std::move(answered)},
      [](gpointer data, GClosure*) {
        auto* waiting = static_cast<Waiting*>(data);
        waiting->finish(false);
        delete waiting;
      },
      GConnectFlags(0));
  log_line("[window] the page did not answer the close and holds unsaved work; the window asks");
  gtk_widget_show(shown);
}

void answer_page_questions(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace velmoria::gtk
