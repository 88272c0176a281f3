/*
 * Shows message boxes, questions and file choosers on GTK and hands the outcome to a callback. The
 * public methods pack their arguments into a job for on_main_thread, where the words are chosen
 * and the dialog is built and shown; nothing waits for the user, so the callback normally runs
 * later, from the dialog's response signal. Choosers take one of two routes: run_chooser answers
 * with an optional path, choose_one with a FileChoice that can also report a choice without a
 * local path. Callbacks live on the heap until the signal handler or its closure's release frees
 * them.
 */
#include "platform/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <utility>

#include "platform/gtk_main_thread.h"

namespace velmoria::gtk {
namespace {

using Parent = std::function<GtkWindow*()>;

// An empty function and a null window both give a dialog without a parent. Call it inside the job,
// since the function reads the window on its own thread.
GtkWindow* parent_of(const Parent& parent) { return parent ? parent() : nullptr; }

// Serves the calls that want a plain path. An empty optional stands for a cancel and also for an
// accepted entry without a local path; choose_one tells the two apart.
void run_chooser(GtkFileChooserAction action, GtkDialogs::Title title, std::string suggested_name, Dialogs::Chosen chosen,
                 Parent parent) {
  on_main_thread([action, title = std::move(title), suggested_name = std::move(suggested_name),
                  chosen = std::move(chosen), parent = std::move(parent)]() mutable {
    const ChooserWords shown = title();
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(shown.title.c_str(), parent_of(parent), action,
                                                                shown.accept.c_str(), shown.cancel.c_str());
    if (!suggested_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested_name.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    // `chosen` has to outlive this job; the response handler takes it back into a unique_ptr,
    // which frees it once the callback has run.
    auto* callback = new Dialogs::Chosen(std::move(chosen));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<Dialogs::Chosen> done(static_cast<Dialogs::Chosen*>(data));
                       std::optional<std::filesystem::path> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                           path = file;
                           g_free(file);
                         }
                       }
                       (*done)(std::move(path));
                       // The reference from gtk_file_chooser_native_new is ours, as no parent
                       // widget owns a native dialog; it is held until the response.
                       g_object_unref(dialog);
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

// What a question needs when its response comes: the labels turn the response id back into text,
// and a non-empty `answered` means the asker has not been told yet.
struct PendingQuestion {
  std::vector<std::string> labels;
  Dialogs::Answered answered;
};

void question_answered(GtkDialog* self, gint response, gpointer data) {
  auto* state = static_cast<PendingQuestion*>(data);
  Dialogs::Answer answer;
  answer.shown = true;
  // Label ids start at 0 and GTK's own responses are negative. With labels {"Yes", "No"}, response
  // 1 answers "No", while closing the dialog gives GTK_RESPONSE_DELETE_EVENT (-4) and leaves the
  // label unset.
  if (response >= 0 && static_cast<std::size_t>(response) < state->labels.size())
    answer.label = state->labels[static_cast<std::size_t>(response)];
  // Emptied before the call, so question_released finds nothing left to answer and the asker hears
  // once.
  if (state->answered) std::exchange(state->answered, nullptr)(std::move(answer));
  gtk_widget_destroy(GTK_WIDGET(self));
}

// Runs when the response handler is let go, after an answer as well as without one, and is the one
// place that frees the state.
void question_released(gpointer data, GClosure*) {
  auto* state = static_cast<PendingQuestion*>(data);
  // Destroyed without a response (the application closing): the asker still gets an end.
  if (state->answered) state->answered(Dialogs::Answer{true, std::nullopt});
  delete state;
}

}  // namespace

// An error is returned only for a missing display, found before anything is queued. Success means
// the dialog was handed to the main thread, not that it was read.
Expected<void, std::string> GtkDialogs::message(std::string title, std::string text, Level level,
                                                std::function<void()> dismissed) {
  if (!gdk_display_get_default()) return std::unexpected(std::string("no display is open"));
  on_main_thread([title = std::move(title), text = std::move(text), level, dismissed = std::move(dismissed),
                  parent = parent_, spanish = spanish_]() mutable {
    GtkMessageType type = level == Level::error     ? GTK_MESSAGE_ERROR
                          : level == Level::warning ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
    // Texts go in through "%s" because GTK reads this argument as a printf format: a title such as
    // "50% done" would otherwise be parsed for conversions.
    GtkWidget* dialog = gtk_message_dialog_new(parent_of(parent),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               GTK_BUTTONS_NONE, "%s", title.c_str());
    // The button in the window's language now, not the one the toolkit started in.
    gtk_dialog_add_button(GTK_DIALOG(dialog), spanish && spanish() ? "_Aceptar" : "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Freed by the closure's release and not by the handler, so a dialog destroyed with its parent
    // frees it too; no response is sent then, and `dismissed` is not called.
    auto* callback = new std::function<void()>(std::move(dismissed));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          gtk_widget_destroy(GTK_WIDGET(self));
        }),
        callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
  });
  return {};
}

// `answered` hears of a button, of the close box and of destruction with the parent. Without a
// display or a label to offer it is called at once, on the calling thread, with a default Answer.
void GtkDialogs::ask(std::string title, std::string message, std::vector<std::string> labels, Answered answered) {
  if (!gdk_display_get_default() || labels.empty()) return answered(Answer{});
  on_main_thread([title = std::move(title), message = std::move(message), labels = std::move(labels),
                  answered = std::move(answered), parent = parent_]() mutable {
    GtkWidget* dialog = gtk_message_dialog_new(parent_of(parent),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The response id is the label's index. With two labels the cancelling one goes first, so the
    // confirming one sits at the end of the row as GTK expects; three are laid out as given.
    if (labels.size() == 2) {
      // For {"Delete", "Keep"} the buttons are added as Keep, Delete, yet their ids stay 1 and 0,
      // so question_answered still finds the right label.
      gtk_dialog_add_button(GTK_DIALOG(dialog), labels[1].c_str(), 1);
      gtk_dialog_add_button(GTK_DIALOG(dialog), labels[0].c_str(), 0);
    } else {
      for (std::size_t i = 0; i < labels.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i].c_str(), static_cast<gint>(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    auto* pending = new PendingQuestion{std::move(labels), std::move(answered)};
    g_signal_connect_data(dialog, "response", G_CALLBACK(question_answered), pending, question_released,
                          GConnectFlags(0));
    gtk_widget_show(dialog);
  });
}

// Copies the title and the language function, so the result needs nothing from this object when it
// is called later on the window's thread.
GtkDialogs::Title GtkDialogs::titled(std::string title, ChooserKind kind) const {
  return [title = std::move(title), kind, spanish = spanish_]() {
    return chooser_words(kind, spanish && spanish(), title);
  };
}

// Folder and file choosers share the Open label; the underscore marks the key mnemonic. An empty
// title takes the default: (save, true, "") gives "Guardar como", "_Guardar" and "_Cancelar".
ChooserWords chooser_words(ChooserKind kind, bool spanish, std::string title) {
  if (title.empty()) title = chooser_title(kind, spanish);
  // The toolkit's own labels for these choosers, in the window's language.
  const char* accept = kind == ChooserKind::save ? (spanish ? "_Guardar" : "_Save") : (spanish ? "_Abrir" : "_Open");
  return {std::move(title), accept, spanish ? "_Cancelar" : "_Cancel"};
}

std::string chooser_title(ChooserKind kind, bool spanish) {
  switch (kind) {
    case ChooserKind::folder:
      return spanish ? "Elige una carpeta" : "Choose a folder";
    case ChooserKind::file:
      return spanish ? "Elige un archivo" : "Choose a file";
    case ChooserKind::save:
      return spanish ? "Guardar como" : "Save as";
  }
  return {};
}

void GtkDialogs::pick_folder(std::string title, Chosen chosen) {
  run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, titled(std::move(title), ChooserKind::folder), "", std::move(chosen),
              parent_);
}

void GtkDialogs::pick_file(FileChosen chosen) { pick_file({}, {}, std::move(chosen)); }

namespace {

// "*.mp4" matching any letter case: GTK's patterns are case-sensitive.
std::string any_case_pattern(std::string_view extension) {
  // The extension comes without its dot. "mp4" becomes "*.[mM][pP]4": a letter turns into a
  // two-character set, a digit stays as it is.
  std::string pattern = "*.";
  for (char c : extension) {
    // Only ASCII letters are folded; other bytes, UTF-8 ones included, give lower == upper and
    // pass through unchanged.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
    if (lower == upper) {
      pattern += lower;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

}  // namespace

namespace {

// One existing file or folder, told whole: a choice offered only as a URI comes without a local path.
void choose_one(GtkFileChooserAction action, GtkDialogs::Title title, std::vector<Dialogs::FileFilter> filters,
                Dialogs::FileChosen chosen, Parent parent, std::string suggested_name = {}) {
  on_main_thread([action, title = std::move(title), filters = std::move(filters), chosen = std::move(chosen),
                  suggested_name = std::move(suggested_name), parent = std::move(parent)]() mutable {
    const ChooserWords shown = title();
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(shown.title.empty() ? nullptr : shown.title.c_str(), parent_of(parent), action,
                                    shown.accept.c_str(), shown.cancel.c_str());
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      if (!suggested_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested_name.c_str());
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    }
    for (const auto& filter : filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const auto& extension : filter.extensions)
        gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);  // the chooser takes it
    }
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
    // Entries offered by the portal from elsewhere come back as URIs without a local path.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), FALSE);
    auto* callback = new Dialogs::FileChosen(std::move(chosen));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<Dialogs::FileChosen> done(static_cast<Dialogs::FileChosen*>(data));
                       // Three outcomes: `chosen` not set for a cancel or close, `chosen` with
                       // `local` for a path on disk, and `chosen` alone for an entry known only by
                       // its URI.
                       Dialogs::FileChoice choice;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         choice.chosen = true;
                         if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                           choice.local = std::filesystem::path(file);
                           g_free(file);
                         }
                       }
                       (*done)(std::move(choice));
                       g_object_unref(dialog);
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

}  // namespace

void GtkDialogs::pick_file(std::string title, std::vector<FileFilter> filters, FileChosen chosen) {
  choose_one(GTK_FILE_CHOOSER_ACTION_OPEN, titled(std::move(title), ChooserKind::file), std::move(filters), std::move(chosen),
             parent_);
}

// Unlike the overload with a title, this one can report a folder that has no local path.
void GtkDialogs::pick_folder(FileChosen chosen) {
  choose_one(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, titled({}, ChooserKind::folder), {}, std::move(chosen), parent_);
}

void GtkDialogs::save_file(std::string title, std::string suggested_name, Chosen chosen) {
  run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, titled(std::move(title), ChooserKind::save), std::move(suggested_name),
              std::move(chosen), parent_);
}

// Goes through choose_one because run_chooser takes no filters.
void GtkDialogs::save_file(std::string title, std::string suggested_name, std::vector<FileFilter> filters,
                           FileChosen chosen) {
  choose_one(GTK_FILE_CHOOSER_ACTION_SAVE, titled(std::move(title), ChooserKind::save), std::move(filters),
             std::move(chosen), parent_, std::move(suggested_name));
}

}  // namespace velmoria::gtk
