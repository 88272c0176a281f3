/*
 * Runs scripts in a WebKit page and saves pictures of it without waiting: both calls return at
 * once, and the outcome reaches the callback later from the main loop. The callback moves to the
 * heap, passes through WebKit as untyped user data, and is owned again from the first line of the
 * completion lambda, so success and failure both free it. Failures arrive as text through that
 * same callback.
 */
#include "page_driver.h"

#include <memory>

namespace velmoria::studio {

// `until` checks before it looks at the clock, so even ms = 0 gets one try; with ms = 120 and
// quick checks it tries at about 0, 50, 100 and 150 ms, then throws. `choose` calls the
// prototype's own setter because a framework such as React may shadow `value` on the element and
// miss the change.
const char* const kPageHelpers = R"JS(
  const bridge = window.__VELMORIA_BRIDGE__;
  const until = async (what, check, ms = 30000) => {
    const end = Date.now() + ms;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > end) throw new Error("the page never showed " + what + "; it shows: " + document.body.innerText.slice(0, 300));
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  const heading = (text) => [...document.querySelectorAll("h1")].some((h) => h.textContent.trim() === text);
  const button = (text, role) =>
    [...document.querySelectorAll(role ? `[role="${role}"]` : "button")].find((b) => b.textContent.trim() === text);
  const link = (text) => [...document.querySelectorAll("nav.sidebar a")].find((a) => a.textContent.trim() === text);
  const choose = (select, value) => {
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
    select.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const expect = (ok, why) => {
    if (!ok) throw new Error(why);
  };
)JS";

namespace {

template <class Done>
gpointer hold(Done done) {
  return new Done(std::move(done));
}

// The cast is unchecked: Done must be exactly the type given to hold, and each pointer may be
// released only once.
template <class Done>
std::unique_ptr<Done> release(gpointer data) {
  return std::unique_ptr<Done>(static_cast<Done*>(data));
}

}  // namespace

void run_page_script(WebKitWebView* view, const std::string& body,
                     std::function<void(Expected<std::string, std::string>)> done) {
  using Done = std::function<void(Expected<std::string, std::string>)>;
  // Helpers and body share one function scope, so a body that declares its own top-level `link` or
  // `button` const fails as a syntax error.
  std::string script = std::string(kPageHelpers) + body;
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto answered = release<Done>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string message = error ? error->message : "no answer";
          g_clear_error(&error);
          (*answered)(std::unexpected(std::move(message)));
          return;
        }
        char* text = jsc_value_to_json(value, 0);
        // A script that returns nothing gives undefined, which has no JSON form; the callback then
        // gets the text null.
        std::string answer = text ? text : "null";
        g_free(text);
        g_object_unref(value);
        (*answered)(std::move(answer));
      },
      hold(Done(std::move(done))));
}

void save_snapshot(WebKitWebView* view, std::string path, std::function<void(Expected<void, std::string>)> done) {
  struct Pending {
    std::string path;
    std::function<void(Expected<void, std::string>)> done;
  };
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto pending = release<Pending>(data);
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          std::string message = error ? error->message : "no snapshot";
          g_clear_error(&error);
          pending->done(std::unexpected(std::move(message)));
          return;
        }
        cairo_status_t written = cairo_surface_write_to_png(surface, pending->path.c_str());
        // The surface is released before the status is looked at, so a failed write does not leak
        // it.
        cairo_surface_destroy(surface);
        if (written != CAIRO_STATUS_SUCCESS) {
          pending->done(std::unexpected(std::string(cairo_status_to_string(written))));
          return;
        }
        pending->done({});
      },
      hold(Pending{std::move(path), std::move(done)}));
}

}  // namespace velmoria::studio
