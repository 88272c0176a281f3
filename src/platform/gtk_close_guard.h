// Closing a window the way a browser closes a tab: its page is asked first, so that the page's
// "leave page?" question (its beforeunload guard) runs before anything it holds is thrown away.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace velmoria::gtk {

// How long a page may take to let go or to put its question; past it the page is taken for hung.
// The web engine itself lets a page that does not answer go after a moment; this is the window's
// own bound, should it not.
inline constexpr std::chrono::milliseconds kPageCloseDeadline{5000};

// Asks `view`'s page whether it may go (webkit_web_view_try_close). `gone` runs once, when it may:
// soon for a page without a question, once the member confirms for a page that asks, never when
// the member stays. A page that neither lets go nor asks within `deadline` is decided by what it
// last told the window it holds (hear_unsaved_state): nothing unsaved, and it is let go; unsaved
// work, and the window asks the member itself. A later request replaces an unanswered one.
void close_asking_page(WebKitWebView* view, std::function<void()> gone,
                       std::chrono::milliseconds deadline = kPageCloseDeadline);

// True while a close of `view` waits for its page (asked and neither let go nor stayed).
bool close_is_asked(WebKitWebView* view);

// The page put its "leave page?" question: a close waiting on it no longer runs against the
// deadline, since the member is answering (see gtk_page_questions.h).
void page_asks_before_close(WebKitWebView* view);

// The member answered the page's question by staying: the close is over.
void member_stayed(WebKitWebView* view);

// From now on the page tells the window whether it holds unsaved work, each time that changes
// (web/src/guard/window-unsaved.ts). Call before the page loads.
void hear_unsaved_state(WebKitWebView* view);

// What the page last told: unsaved work (and the page's words for what a close would lose), or not.
void take_unsaved_state(WebKitWebView* view, bool dirty, std::string lost);
bool page_holds_unsaved(WebKitWebView* view);

}  // namespace velmoria::gtk
