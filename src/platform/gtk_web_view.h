// The WebKitGTK side of the window: a web context that answers the application's own URI scheme
// from memory, and web views that run the shell's scripts at document start on the application's
// pages only and never navigate away from them: an address of another origin goes to the member's
// browser instead, and a link the page wants in a new window of its own routes in place.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/error.h"

namespace velmoria::gtk {

struct SchemeAnswer {
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type is added from content_type
};

// Answers one request path (as it appears in the URL, still percent-encoded). Runs on a worker
// thread, one task per request, so the window never waits for a file to be decompressed.
using SchemeResolver = std::function<Expected<SchemeAnswer, std::string>(const std::string& path)>;

struct WebContextSetup {
  std::string scheme;  // e.g. "velmoria": pages live at <scheme>://<host>/
  std::string host;
  SchemeResolver resolver;
  std::filesystem::path data_folder;   // local storage and the like
  std::filesystem::path cache_folder;
  bool sandbox = true;                 // the web process runs in its sandbox
};

// The returned context is owned by the caller (g_object_unref).
WebKitWebContext* create_web_context(WebContextSetup setup);

struct WebViewSetup {
  std::string origin;                             // "<scheme>://<host>"
  std::vector<std::string> page_start_scripts;  // run before the page's own, on the origin's pages only
  // Hands an address of another origin that the member followed to their browser (the shell's
  // opener, as the page's open_external_url does); empty: such addresses are not followed at all.
  std::function<void(std::string url)> open_outside;
  // Hears the language the page names for its document each time it names one (true: Spanish).
  std::function<void(bool spanish)> language_told;
};

// A floating web view (the window that packs it takes it over).
WebKitWebView* create_web_view(WebKitWebContext* context, const WebViewSetup& setup);

// True when `uri` is a page of `origin` ("<origin>/…").
bool is_own_page(const char* uri, const std::string& origin);

// True when `uri` is content the page made itself: a blob of `origin` ("blob:<origin>/…") or a
// data: address. Following one is a download, never a page shown in the window.
bool is_page_made(const char* uri, const std::string& origin);

// Reads the language the page shows its texts in (the member's stored choice, else the view's own
// language, as the page decides it) and hands `done` true for Spanish; false when the page does not
// answer.
void read_page_language(WebKitWebView* view, std::function<void(bool spanish)> done);

// Spelling is checked in the page's language: read at the end of each page load, and again each
// time the page sets its document's language (`<html lang>`), which it does the moment the member
// chooses one.
void set_spelling_language(WebKitWebContext* context, bool spanish);
void follow_page_language(WebKitWebView* view);

// The language the page last gave its document, for the window's own words while the page cannot
// be asked (its script waits on a question the window is putting); nothing before it said one.
std::optional<bool> page_speaks_spanish(WebKitWebView* view);

}  // namespace velmoria::gtk
