// The window's own question (a message box of the shell's, not the engine's), read as the member
// sees it: its title bar, what it asks, what it says would be lost, and its buttons.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "core/error.h"
#include "core/json.h"
#include "member_steps.h"

namespace velmoria::window_test {

// What a question should read: its question ("{}" stands for the application's own title) and what
// it says would be lost.
struct Asked {
  const char* primary;
  const char* secondary;
};

struct Question {
  GtkWidget* dialog = nullptr;
  Json said;  // title, primary, secondary, buttons
};

inline std::string text_property(GtkWidget* widget, const char* name) {
  gchar* text = nullptr;
  g_object_get(widget, name, &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The question on show over `window`, checked against `expected`, under the window's own title.
inline Expected<Question, std::string> read_question(GtkWindow* window, Asked expected) {
  GtkWidget* found = shown_window(GTK_TYPE_MESSAGE_DIALOG);
  if (!found) return std::unexpected(std::string("the window put no question"));
  const char* title = gtk_window_get_title(GTK_WINDOW(found));
  const char* own = gtk_window_get_title(window);
  Json said{{"title", title ? title : ""},
            {"primary", text_property(found, "text")},
            {"secondary", text_property(found, "secondary-text")},
            {"buttons", button_labels(found)}};
  if (!title || !own || std::string(title) != own)
    return std::unexpected("the question is not under the application's own title: " + said.dump());
  std::string primary = expected.primary;
  if (auto at = primary.find("{}"); at != std::string::npos) primary.replace(at, 2, own);
  if (said["primary"] != primary || said["secondary"] != expected.secondary)
    return std::unexpected("the question reads " + said.dump());
  return Question{found, std::move(said)};
}

// The window's question once it shows, pictured, read and answered with the button `label`, clicked
// for real. `then` runs just before the click (the application may end with it).
inline void answer_question(WebKitWebView* view, const char* picture, Asked expected, const char* label,
                            std::function<void(Json)> then, InputDone done) {
  after(2000, [view, picture, expected, label, then = std::move(then), done] {
    save_screen(results_folder() + "/" + picture);
    auto asked = read_question(window_of(view), expected);
    if (!asked) return done(std::unexpected(asked.error()));
    GtkWidget* button = find_button(asked->dialog, label);
    if (!button)
      return done(std::unexpected(std::string("the question has no ") + label + " button; it has " +
                                  Json(button_labels(asked->dialog)).dump()));
    Json said = asked->said;
    if (then) then(said);
    click(centre(button));
    after(1200, [done, said] { done(Json{{"asked", said}}); });
  });
}

// Ends the flow just before the click that ends the application.
inline void flow_ends(const Json&) { write_result("done", ""); }

}  // namespace velmoria::window_test
