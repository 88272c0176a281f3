// The window test's harness: the real velmoria-studio shell, plus a probe that, once the page has
// reported its first paint, invokes commands from inside the page, takes a snapshot of the window
// and waits for a navigation event. Results go to $VELMORIA_WINDOW_PROBE_DIR:
//   page.json       what the page's invocations answered
//   window.png      the snapshot; snapshot.json its size and how many distinct colours it has
//   ready           written last in the first round, with the window hidden (as if behind the
//                   browser); the test then forwards a link
//   navigate.json   the "app:navigate" payload the page received
//   presented.json  whether the window was showing again when that payload arrived
//   closed          the probe closed the window after that
#include <fstream>
#include <set>

#include "core/json.h"
#include "core/log.h"
#include "studio_shell.h"

namespace {

std::string g_out;

void write_file(const std::string& name, const std::string& text) {
  std::ofstream(g_out + "/" + name, std::ios::binary) << text;
}

std::string js_result(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::string message = error ? error->message : "no result";
    g_clear_error(&error);
    return velmoria::Json{{"scriptError", message}}.dump();
  }
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  g_object_unref(value);
  return out;
}

void call(WebKitWebView* view, const char* body, void (*done)(GObject*, GAsyncResult*, gpointer)) {
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, done, nullptr);
}

constexpr const char* kInvoke = R"JS(
  const bridge = window.__VELMORIA_BRIDGE__;
  window.__probeNavigate = new Promise((resolve) => bridge.listen("app:navigate", resolve));
  const answer = await bridge.invoke("acknowledge_pending_deep_link_nav", { generation: "0" });
  let refusal = null;
  try { await bridge.invoke("no_such_command"); } catch (error) { refusal = error; }
  // The page's policy is in force: no eval, and no inline script the build did not hash.
  let evalRefused = false;
  try { eval("1"); } catch (error) { evalRefused = true; }
  const injected = document.createElement("script");
  injected.textContent = "window.__probeInjected = true;";
  document.head.appendChild(injected);
  const inlineRefused = window.__probeInjected !== true;
  const optOut = localStorage.getItem("velmoria.studio.product-analytics.optout");
  return JSON.stringify({ answer, refusal, evalRefused, inlineRefused, optOut, location: location.href });
)JS";

constexpr const char* kNavigate = R"JS(
  return JSON.stringify(await window.__probeNavigate);
)JS";

void snapshot_taken(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  velmoria::Json report = velmoria::Json::object();
  if (!surface) {
    report["error"] = error ? error->message : "no snapshot";
    g_clear_error(&error);
  } else {
    cairo_surface_write_to_png(surface, (g_out + "/window.png").c_str());
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::set<std::uint32_t> colours;
    for (int y = 0; data && y < height; y += 2)
      for (int x = 0; x < width; x += 2)
        colours.insert(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
    report["width"] = width;
    report["height"] = height;
    report["colours"] = colours.size();
    cairo_surface_destroy(surface);
  }
  write_file("snapshot.json", report.dump());
  // A link handed over by a second launch has to bring the window back in front.
  gtk_widget_hide(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  write_file("ready", "");
  call(WEBKIT_WEB_VIEW(view), kNavigate, [](GObject* v, GAsyncResult* r, gpointer) {
    write_file("navigate.json", js_result(v, r));
    write_file("presented.json",
               velmoria::Json{{"visible", bool(gtk_widget_get_visible(gtk_widget_get_toplevel(GTK_WIDGET(v))))}}.dump());
    // Then the member closes the window; the application has to keep running without it.
    g_idle_add(
        [](gpointer window) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(window));
          write_file("closed", "");
          return G_SOURCE_REMOVE;
        },
        gtk_widget_get_toplevel(GTK_WIDGET(v)));
  });
}

void page_answered(GObject* view, GAsyncResult* result, gpointer) {
  write_file("page.json", js_result(view, result));
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, snapshot_taken, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = std::getenv("VELMORIA_WINDOW_PROBE_DIR");
  if (!out || !*out) {
    std::fputs("velmoria-window-probe: set VELMORIA_WINDOW_PROBE_DIR\n", stderr);
    return 2;
  }
  g_out = out;
  velmoria::studio::ShellHooks hooks;
  hooks.first_paint = [](velmoria::studio::StudioShell&, WebKitWebView* view) { call(view, kInvoke, page_answered); };
  return velmoria::studio::run_studio(argc, argv, std::move(hooks));
}
