// The questions a page puts through the window (its confirm(), alert() and the "leave page?" of
// its beforeunload guard), asked by the window itself: under the application's own title, in the
// language the page shows, with buttons that say what each answer does.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace velmoria::gtk {

// The words of one question, in one language. `closing`: the member is closing the window (the
// close button or Ctrl+Q) rather than the page reloading itself.
struct PageQuestion {
  std::string primary;
  std::string secondary;
  std::string stay;  // the answer that keeps everything as it is
  std::string go;    // the answer that does what the page asks
};

// `unanswered_close`: the window's own question when the page did not answer a close in time but had
// last said it holds unsaved work.
enum class QuestionKind { before_unload, confirm, alert, unanswered_close };

// `said`: the page's own sentence (for a beforeunload, what the close would lose; may be empty).
PageQuestion page_question(QuestionKind kind, bool spanish, bool closing, const std::string& app_name,
                           const std::string& said);

// Asks, as the window itself, before closing over a page that did not answer the close but last said
// it holds unsaved work (`lost`: its words for what would go). `answered(true)`: close anyway.
void ask_over_unanswering_page(WebKitWebView* view, const std::string& lost, std::function<void(bool go)> answered);

// From now on `view`'s questions are the window's (prompt() is left to the engine: no page asks it).
void answer_page_questions(WebKitWebView* view);

}  // namespace velmoria::gtk
