// What the probes' steps share: the page helpers that find where the member clicks, and the input
// parts every flow uses (a click where the page's answer points, the quit shortcut at the end).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "flow_runner.h"
#include "real_input.h"

namespace velmoria::window_test {

// Page helpers: where on the view the member clicks an element (its centre), and a link the test
// puts where the member can click it.
inline constexpr const char* kSpotHelpers = R"JS(
  const spot = (element) => {
    expect(element, "nothing to click");
    element.scrollIntoView({ block: "center" });
    const r = element.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  };
  const plant = (id, attributes, top) => {
    document.getElementById(id)?.remove();
    const a = document.createElement("a");
    a.id = id;
    for (const [name, value] of Object.entries(attributes)) a.setAttribute(name, value);
    a.textContent = id;
    a.style.cssText = `position:fixed;left:420px;top:${top}px;z-index:2147483647;background:#ffd;padding:10px;font-size:18px`;
    document.body.append(a);
    return spot(a);
  };
)JS";

// The point a script answered (`spot`), on the screen.
inline ScreenPoint at(WebKitWebView* view, const Json& point) {
  return on_screen(GTK_WIDGET(view), point.at("x").get<double>(), point.at("y").get<double>());
}

inline GtkWindow* window_of(WebKitWebView* view) { return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

// One click where the script's answer points, then `SettleMs` for the page to follow it.
template <unsigned SettleMs>
void click_once(WebKitWebView* view, const Json& answer, InputDone done) {
  click(at(view, answer));
  after(SettleMs, [done] { done(Json{{"clicked", true}}); });
}

// The folder chooser on show, if one is.
inline GtkWidget* shown_chooser() { return shown_window(GTK_TYPE_FILE_CHOOSER); }

// The member's click that opens the folder chooser; `then` has it once it shows, else the step fails.
inline void click_to_chooser(WebKitWebView* view, const Json& answer, InputDone done,
                             std::function<void(GtkWidget* chooser)> then) {
  click(at(view, answer));
  after(2000, [done, then = std::move(then)] {
    GtkWidget* chooser = shown_chooser();
    if (!chooser) return done(std::unexpected(std::string("no folder chooser opened")));
    then(chooser);
  });
}

// The quit shortcut, a flow's last step: its end is written first, since the application ends.
inline void quit_now(WebKitWebView* view, const Json&, InputDone) {
  focus(window_of(view));
  after(300, [] {
    save_screen(results_folder() + "/before-quit.png");
    write_result("done", "");
    press("q", {"Control_L"});
  });
}

// The languages the view's spelling is checked in.
inline std::vector<std::string> spelling_languages(WebKitWebView* view) {
  const gchar* const* languages = webkit_web_context_get_spell_checking_languages(webkit_web_view_get_context(view));
  std::vector<std::string> names;
  for (auto* at = languages; at && *at; ++at) names.emplace_back(*at);
  return names;
}

}  // namespace velmoria::window_test
