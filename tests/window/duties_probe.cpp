// What the window does where a browser would: a copy the page saves reaches the Downloads folder,
// outside links reach the member's browser while the application stays, in-app links clicked for
// "somewhere else" route in place, the link menu offers nothing that does nothing or saves behind
// the member's back, and closing asks before unsaved work goes. The member's part is real input
// (real_input.h); flow_runner.h runs the steps. $VELMORIA_WINDOW_FLOW picks the flow:
//   duties           signed in: the copies, the links, a Documents note edited and the window closed
//                    (the member stays) and then the application quit (the member leaves)
//   quit-unguarded   the quit shortcut on a page with nothing to lose
//   quit-hung        the quit shortcut on a page that no longer answers
//   quit-hung-unsaved-en / -es  the same over a page that last said it holds unsaved work: past the
//                    deadline the window asks itself, in the page's language; staying keeps the
//                    window, and the second quit closes it at the member's word
//   dates            signed in: an expense's date typed in digits, as the member's language reads
//                    them, shown back, a non-day refused, and the day typed saved
// $VELMORIA_FLOW_NOTES is the folder the member connects in Documents. In the duties flow the probe
// also answers as the desktop's settings portal (dark at the start, then light), for "Theme: system".
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "page_driver.h"
#include "sign_in_steps.h"
#include "window_question.h"

namespace {

using velmoria::Expected;
using velmoria::Json;
namespace t = velmoria::window_test;
using t::InputDone;
using t::Step;

constexpr const char* kHelpers = R"JS(
  const noteField = () => document.querySelector('textarea[aria-label="Text of plan.md"]');
)JS";

// What the probe saw of the window's own reactions (the shell's toolkit side, not the page).
struct Seen {
  std::vector<int> menu;         // stock actions of the last link menu, as the member sees it
};
Seen g_seen;

// The desktop's settings portal, answered on the session bus by the probe itself: the colour
// scheme the desktop is set to, and the change signal when the member switches it.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kPortalXml = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>)";
guint32 g_scheme = 1;  // dark
GDBusConnection* g_bus = nullptr;

void portal_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  if (g_strcmp0(method, "ReadOne") == 0 && g_strcmp0(name_space, "org.freedesktop.appearance") == 0 &&
      g_strcmp0(key, "color-scheme") == 0)
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_uint32(g_scheme)));
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
}

// Owned before the shell starts, so that its first read finds the portal.
bool stand_in_portal() {
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!g_bus) return false;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
  static const GDBusInterfaceVTable vtable = {portal_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(g_bus, kPortalPath, info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  GVariant* owned = g_dbus_connection_call_sync(g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "RequestName", g_variant_new("(su)", kPortalName, 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!owned) return false;
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  return reply == 1;  // the primary owner
}

void desktop_turns_light(WebKitWebView*, const Json&, InputDone done) {
  t::save_screen(t::results_folder() + "/dark-desktop-before-the-change.png");
  g_scheme = 2;
  g_dbus_connection_emit_signal(g_bus, nullptr, kPortalPath, kPortalSettings, "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2)),
                                nullptr);
  t::after(1000, [done] { done(Json{{"scheme", "light"}}); });
}

using t::at;
using t::quit_now;
using t::window_of;
constexpr auto click_once = t::click_once<800>;

// The notice the shell put up (a message box of its own), if one shows.
GtkWidget* shown_notice() { return t::shown_window(GTK_TYPE_MESSAGE_DIALOG); }

// Clicks a saving link, reads the notice that follows and dismisses it with its OK button.
void save_through(WebKitWebView* view, Json point, const std::string& picture, std::function<void(Expected<std::string, std::string>)> then) {
  t::click(at(view, point));
  t::after(2500, [picture, then = std::move(then)] {
    GtkWidget* notice = shown_notice();
    if (!notice) return then(std::unexpected(std::string("no notice followed the click on the saving link")));
    t::save_screen(t::results_folder() + "/" + picture);
    std::string text = t::text_property(notice, "secondary-text");
    GtkWidget* ok = t::find_button(notice, "OK");
    if (!ok) return then(std::unexpected("the notice has no OK button: " + text));
    t::click(t::centre(ok));
    t::after(700, [text, then] {
      if (shown_notice()) return then(std::unexpected(std::string("the notice stayed after OK")));
      then(text);
    });
  });
}

void save_copies(WebKitWebView* view, const Json& answer, InputDone done) {
  save_through(view, answer.at("blob"), "save-copies-blob.png", [view, answer, done](Expected<std::string, std::string> first) {
    if (!first) return done(std::unexpected(first.error()));
    save_through(view, answer.at("data"), "save-copies-data.png", [first, done](Expected<std::string, std::string> second) {
      if (!second) return done(std::unexpected(second.error()));
      // The folder already holds a velmoria-copy.csv of the member's: neither copy goes over it.
      const std::string want1 = "Saved to your Downloads folder as velmoria-copy (2).csv.";
      const std::string want2 = "Saved to your Downloads folder as velmoria-copy (3).csv.";
      if (*first != want1) return done(std::unexpected("the first notice read: " + *first));
      if (*second != want2) return done(std::unexpected("the second notice read: " + *second));
      done(Json{{"notices", {*first, *second}}});
    });
  });
}

void follow_outside_links(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click(at(view, answer.at("cited")));
  t::after(800, [view, answer, done] {
    t::click(at(view, answer.at("post")));
    t::after(800, [view, answer, done] {
      // The link menu: read as the member sees it, then closed again.
      g_seen.menu.clear();
      t::click(at(view, answer.at("post")), 3);
      t::after(1000, [view, answer, done] {
        t::save_screen(t::results_folder() + "/outside-links-menu.png");
        t::press("Escape");
        // The menu's "Open Link" on another outside link does what it says.
        t::after(500, [view, answer, done] {
         t::click(at(view, answer.at("menu")), 3);
         t::after(1000, [done] {
          GtkWidget* open = t::find_menu_item("Open Link");
          if (!open) return done(std::unexpected(std::string("the link menu has no Open Link entry")));
          t::click(t::centre(open));
          t::after(1000, [done] {
          if (g_seen.menu.empty()) return done(std::unexpected(std::string("no link menu opened on a right click")));
          const std::set<int> dead_or_silent = {
              WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
              WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
              WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
              WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
              WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK};
          for (int action : g_seen.menu)
            if (dead_or_silent.contains(action))
              return done(std::unexpected("the link menu offers stock action " + std::to_string(action)));
          bool opens = false;
          for (int action : g_seen.menu) opens = opens || action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK;
          if (!opens) return done(std::unexpected(std::string("the link menu does not offer to open the link")));
          done(Json{{"menu", g_seen.menu}});
          });
         });
        });
      });
    });
  });
}

// A click with a browser's "somewhere else": `button` 1 with Ctrl, or the middle button.
template <int Button>
void click_elsewhere(WebKitWebView* view, const Json& answer, InputDone done) {
  if (Button == 1)
    t::click(at(view, answer), 1, {"Control_L"});
  else
    t::click(at(view, answer), Button);
  t::after(1000, [done] { done(Json{{"clicked", Button}}); });
}

using t::shown_chooser;

// The folder chooser, which is not what this flow is about: it is put in the folder, and the
// member clicks Open.
void choose_folder(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click_to_chooser(view, answer, done, [done](GtkWidget* chooser) {
    const char* notes = std::getenv("VELMORIA_FLOW_NOTES");
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), notes ? notes : "/nonexistent");
    t::after(1000, [chooser, done] {
      t::save_screen(t::results_folder() + "/connect-folder-chooser.png");
      GtkWidget* open = t::find_button(chooser, "Open");
      if (!open) return done(std::unexpected("the chooser has no Open button; it has " + Json(t::button_labels(chooser)).dump()));
      t::click(t::centre(open));
      t::after(1500, [done] {
        if (shown_chooser()) return done(std::unexpected(std::string("the chooser did not take the folder")));
        done(Json{{"chosen", true}});
      });
    });
  });
}

void type_in_note(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click(at(view, answer));
  t::after(400, [done] {
    t::press("End", {"Control_L"});
    t::type("\nmy unsaved line");
    t::after(600, [done] { done(Json{{"typed", true}}); });
  });
}

// The window's own question before unsaved work goes: under the application's own title, asking
// what the member is doing and saying what would be lost.
using t::answer_question;
constexpr t::Asked kNoteClose{"Close {}?", "Your changes to plan.md are not saved and will be lost."};

void close_and_stay(WebKitWebView* view, const Json&, InputDone done) {
  t::ask_to_close(window_of(view));
  answer_question(view, "close-asks-question.png", kNoteClose, "Keep working", nullptr, done);
}

void quit_and_leave(WebKitWebView* view, const Json&, InputDone done) {
  t::focus(window_of(view));
  t::after(300, [view, done] {
    t::press("q", {"Control_L"});
    // The application ends as the member leaves: the flow's end is written before the answer.
    answer_question(view, "quit-asks-question.png", kNoteClose, "Close and discard",
                    t::flow_ends, done);
  });
}

const Step kDuties[] = {
    {"home", R"JS(
      await until("home", () => heading("Home") && document.querySelector("nav.sidebar"));
      window.__probeKept = "kept";
      return { path: location.pathname };
    )JS"},
    {"dark-desktop", R"JS(
      // "Theme: system" is the first start's theme; the desktop is set to dark.
      await until("the dark theme of the desktop", () => matchMedia("(prefers-color-scheme: dark)").matches && document.documentElement.dataset.theme === "dark", 5000);
      return { theme: document.documentElement.dataset.theme };
    )JS", desktop_turns_light},
    {"light-desktop", R"JS(
      await until("the light theme the desktop turned to", () => !matchMedia("(prefers-color-scheme: dark)").matches && document.documentElement.dataset.theme === "light", 5000);
      return { theme: document.documentElement.dataset.theme };
    )JS"},
    {"save-copies", R"JS(
      const blob = URL.createObjectURL(new Blob(["when,what\n2027-01-01,signed in\n"], { type: "text/csv" }));
      return {
        blob: plant("probe-blob", { href: blob, download: "velmoria-copy.csv" }, 160),
        data: plant("probe-data", { href: "data:text/csv,second%20copy%0A", download: "velmoria-copy.csv" }, 220),
      };
    )JS", save_copies},
    {"outside-links", R"JS(
      return {
        cited: plant("probe-cited", { href: "https://example.invalid/cited-source", target: "_blank", rel: "noreferrer" }, 160),
        post: plant("probe-post", { href: "https://example.invalid/published-post" }, 220),
        menu: plant("probe-menu", { href: "https://example.invalid/from-the-link-menu" }, 280),
      };
    )JS", follow_outside_links},
    {"app-stayed", R"JS(
      expect(location.origin + location.pathname === window.origin + "/", "the view went to " + location.href);
      expect(window.__probeKept === "kept", "the page was loaded again");
      for (const id of ["probe-blob", "probe-data", "probe-cited", "probe-post", "probe-menu"]) document.getElementById(id)?.remove();
      return spot(link("Settings"));
    )JS", click_elsewhere<1>},
    {"ctrl-click-routed", R"JS(
      await until("the settings page", () => heading("Settings"));
      expect(window.__probeKept === "kept", "a Ctrl-click loaded the page again");
      return spot(link("Home"));
    )JS", click_elsewhere<2>},
    {"middle-click-routed", R"JS(
      await until("home again", () => heading("Home") && location.pathname === "/");
      expect(window.__probeKept === "kept", "a middle click loaded the page again");
      return spot(document.querySelector('nav.sidebar a[href*="docs"]'));
    )JS", click_once},
    {"connect-folder", R"JS(
      const connect = await until("the connect button", () => button("Connect a folder"));
      return spot(connect);
    )JS", choose_folder},
    {"open-note", R"JS(
      await until("the connected folder", () => document.body.innerText.includes("Connected “Notes”."));
      const entry = await until("plan.md in the list", () =>
        [...document.querySelectorAll(".docs-catalog button")].find((b) => b.textContent.trim().startsWith("plan.md")));
      return spot(entry);
    )JS", click_once},
    {"edit-note", R"JS(
      await until("the note's preview", () => [...document.querySelectorAll(".docs-preview h1")].some((h) => h.textContent.trim() === "Plan"));
      return spot(await until("the Edit button", () => [...document.querySelectorAll(".docs-preview button")].find((b) => b.textContent.trim() === "Edit")));
    )JS", click_once},
    {"type-in-note", R"JS(
      return spot(await until("the note's text field", noteField));
    )JS", type_in_note},
    {"note-edited", R"JS(
      expect(noteField().value.endsWith("\nmy unsaved line"), "the note reads " + JSON.stringify(noteField().value));
      return { draft: noteField().value };
    )JS", close_and_stay},
    {"draft-kept", R"JS(
      expect(noteField()?.value.endsWith("\nmy unsaved line"), "the draft is gone");
      return { draft: noteField().value };
    )JS", quit_and_leave},
};

// Typing in a date field: click it, select what it holds, type, leave it with Tab.
void type_date(WebKitWebView* view, const Json& answer, const char* digits, InputDone done) {
  t::click(at(view, answer.at("date")));
  t::after(300, [digits, done] {
    t::press("a", {"Control_L"});
    t::type(digits);
    t::press("Tab");
    t::after(500, [digits, done] { done(Json{{"typed", digits}}); });
  });
}

// Fills fields one after the other: each found where it is once the last is filled, clicked, typed in.
void fill_in(WebKitWebView* view, std::vector<std::pair<std::string, std::string>> fields, InputDone done) {
  if (fields.empty()) return t::after(500, [done] { done(Json{{"filled", true}}); });
  auto [id, text] = fields.front();  // copies: the list moves on
  fields.erase(fields.begin());
  velmoria::studio::run_page_script(
      view, std::string(t::kSpotHelpers) + kHelpers + "return spot(document.querySelector('[data-testid=\"" + id + "\"]'));",
      [view, id, text, fields = std::move(fields), done](Expected<std::string, std::string> where) mutable {
        if (!where) return done(std::unexpected(where.error()));
        t::click(at(view, Json::parse(*where)));
        t::after(300, [view, id, text, fields = std::move(fields), done]() mutable {
          t::type(text);
          // The keys reach the page one by one: the next click waits for the last of them.
          const std::string field = "document.querySelector('[data-testid=\"" + id + "\"]')";
          velmoria::studio::run_page_script(
              view, "await until(" + Json(text).dump() + ", () => " + field + ".value === " + Json(text).dump() + ", 10000); return true;",
              [view, fields = std::move(fields), done](Expected<std::string, std::string> typed) mutable {
                if (!typed) return done(std::unexpected(typed.error()));
                fill_in(view, std::move(fields), done);
              });
        });
      });
}

const Step kDates[] = {
    {"to-finance", R"JS(
      await until("home", () => heading("Home") && document.querySelector("#scope-select option"));
      choose(document.querySelector("#scope-select"), "velmoria-dev");
      await until("the company workspace", () => document.querySelector(".topbar-slot")?.textContent.trim() === "Velmoria Development");
      return plant("probe-finance", { href: "/agents/finance/" }, 160);
    )JS", click_once},
    {"spend-tab", R"JS(
      document.getElementById("probe-finance")?.remove();
      const tab = await until("the Spend tab", () => [...document.querySelectorAll('.finance-canvas [role="tab"]')].find((b) => b.textContent.trim() === "Spend"));
      return spot(tab);
    )JS", click_once},
    {"type-a-day", R"JS(
      return { date: spot(await until("the expense's date field", () => document.querySelector('[data-testid="expense-0-date"]'))) };
    )JS", +[](WebKitWebView* view, const Json& answer, InputDone done) { type_date(view, answer, "03102026", done); }},
    {"type-a-non-day", R"JS(
      const field = document.querySelector('[data-testid="expense-0-date"]');
      expect(field.value === "03/10/2026", "typed 03102026, the field shows " + JSON.stringify(field.value));
      return { date: spot(field) };
    )JS", +[](WebKitWebView* view, const Json& answer, InputDone done) { type_date(view, answer, "13452027", done); }},
    {"type-over-a-day", R"JS(
      const field = document.querySelector('[data-testid="expense-0-date"]');
      expect(!field.checkValidity(), "13452027 was taken as a day: " + JSON.stringify(field.value));
      await until("the refusal under the field", () => document.querySelector(".finance-canvas").innerText.includes("That is not a date on the calendar."));
      return { date: spot(field) };
    )JS", +[](WebKitWebView* view, const Json& answer, InputDone done) { type_date(view, answer, "01152027", done); }},
    {"rest-of-expense", R"JS(
      const field = document.querySelector('[data-testid="expense-0-date"]');
      expect(field.value === "01/15/2027" && field.checkValidity(), "typed 01152027, the field shows " + JSON.stringify(field.value));
      expect(document.querySelector(".finance-canvas").innerText.includes("January 15, 2027"), "the field does not say the day it read");
      return { shown: field.value };
    )JS", +[](WebKitWebView* view, const Json&, InputDone done) {
      fill_in(view, {{"expense-0-id", "x-typed"}, {"expense-0-vendor", "Typed Vendor"}, {"expense-0-amount", "7.50"}}, done);
    }},
    {"send-expense", R"JS(
      return spot(button("Send the expenses"));
    )JS", click_once},
    {"day-saved", R"JS(
      await until("the expense accepted", () => document.querySelector('[data-testid="expense-counts"]')?.innerText.includes("1 accepted"));
      const month = document.querySelector('[data-testid="spend-month"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(month, "2027-01");
      month.dispatchEvent(new Event("input", { bubbles: true }));
      document.querySelector('[data-testid="spend-show"]').click();
      const row = await until("the expense in January 2027", () =>
        [...document.querySelectorAll('[data-testid="spend-rows"] tr')].find((r) => r.innerText.includes("Typed Vendor")));
      // The day the back end keeps, as the list shows it.
      expect(/\b15\b/.test(row.innerText) && row.innerText.includes("2027"), "the expense is kept as " + row.innerText);
      return { row: row.innerText };
    )JS", quit_now},
};

const Step kQuitUnguarded[] = {
    {"front-door", R"JS(
      await until("the sign-in front door", () => heading("Welcome to Velmoria"));
      return { path: location.pathname };
    )JS", quit_now},
};

const Step kQuitHung[] = {
    {"front-door", R"JS(
      await until("the sign-in front door", () => heading("Welcome to Velmoria"));
      // A listener that asks nothing, so the window has to ask the page (a page without one is let
      // go by the web engine at once); then the page stops answering for good.
      addEventListener("beforeunload", () => {});
      setTimeout(() => { for (;;) {} }, 300);
      return { path: location.pathname };
    )JS", +[](WebKitWebView* view, const Json& answer, InputDone done) {
      // Hung for sure: a script of the test's own goes unanswered.
      t::after(1000, [view, answer, done] {
        auto answered = std::make_shared<bool>(false);
        velmoria::studio::run_page_script(view, "return 1;", [answered](Expected<std::string, std::string>) { *answered = true; });
        t::after(1500, [view, answer, done, answered] {
          if (*answered) return done(std::unexpected(std::string("the page still answers")));
          quit_now(view, answer, done);
        });
      });
    }},
};

// The hung page's last word: unsaved work, as the page's guard tells it, in the flow's language.
bool g_spanish = false;

struct HungWords {
  const char* lang;
  const char* close;
  const char* lost;
  const char* asked;
  const char* keep;
  const char* discard;
};
constexpr HungWords kHungEnglish{"en", "Close {}?", "The note you are editing has changes you have not saved.",
                                 "The page is not answering, so it cannot save anything now. "
                                 "The note you are editing has changes you have not saved.",
                                 "Keep working", "Close and discard"};
constexpr HungWords kHungSpanish{"es", "¿Cerrar {}?", "La nota que editas tiene cambios que no has guardado.",
                                 "La página no responde, así que ahora no puede guardar nada. "
                                 "La nota que editas tiene cambios que no has guardado.",
                                 "Seguir trabajando", "Cerrar y descartar"};
const HungWords& hung_words() { return g_spanish ? kHungSpanish : kHungEnglish; }

// Ctrl+Q, then the window's own question once the page's deadline has passed.
void quit_hung_and_answer(WebKitWebView* view, const char* picture, const char* label, bool last, InputDone done) {
  t::focus(window_of(view));
  t::after(300, [view, picture, label, last, done] {
    t::press("q", {"Control_L"});
    // The page has 5 s to answer; the question follows (answer_question waits 2 s more).
    t::after(4500, [view, picture, label, last, done] {
      t::answer_question(view, picture, {hung_words().close, hung_words().asked}, label, last ? t::flow_ends : nullptr, done);
    });
  });
}

const Step kQuitHungUnsaved[] = {
    {"front-door", R"JS(
      await until("the sign-in front door", () => heading("Welcome to Velmoria"));
      addEventListener("beforeunload", () => {});
      // What the page's guard tells the window, in the flow's language, before the page hangs.
      document.documentElement.lang = hungLang;
      await window.webkit.messageHandlers.velmoriaUnsaved.postMessage({ dirty: true, lost: hungLost });
      setTimeout(() => { for (;;) {} }, 300);
      return { lang: document.documentElement.lang };
    )JS", +[](WebKitWebView* view, const Json&, InputDone done) {
      t::after(1500, [view, done] {
        quit_hung_and_answer(view, "hung-asks.png", hung_words().keep, false, [view, done](Expected<Json, std::string> kept) {
          if (!kept) return done(std::move(kept));
          // Staying keeps the window, hung page and all, past the deadline again.
          t::after(6000, [view, done, kept] {
            if (!gtk_widget_get_visible(GTK_WIDGET(window_of(view))))
              return done(std::unexpected(std::string("the window went after the member chose to stay")));
            if (t::shown_window(GTK_TYPE_MESSAGE_DIALOG))
              return done(std::unexpected(std::string("a question came back without the member asking to close")));
            quit_hung_and_answer(view, "hung-asks-again.png", hung_words().discard, true, done);
          });
        });
      });
    }},
};

void watch(WebKitWebView* view) {
  // After the shell's own handler: the menu as the member gets it.
  g_signal_connect_after(view, "context-menu",
                         G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
                           g_seen.menu.clear();
                           for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next)
                             g_seen.menu.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(entry->data)));
                           return FALSE;
                         }),
                         nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string flow = std::getenv("VELMORIA_WINDOW_FLOW") ? std::getenv("VELMORIA_WINDOW_FLOW") : "";
  static std::vector<Step> steps;
  if (flow == "duties") {
    // A second launch (the browser handing the sign-in back) finds the portal taken by the first,
    // which its link goes to; the first's own miss shows in the theme steps.
    stand_in_portal();
    steps.assign(std::begin(t::kSignInSteps), std::end(t::kSignInSteps));
    steps.insert(steps.end(), std::begin(kDuties), std::end(kDuties));
  } else if (flow == "dates") {
    steps.assign(std::begin(t::kSignInSteps), std::end(t::kSignInSteps));
    steps.insert(steps.end(), std::begin(kDates), std::end(kDates));
  } else if (flow == "quit-unguarded") {
    steps.assign(std::begin(kQuitUnguarded), std::end(kQuitUnguarded));
  } else if (flow == "quit-hung") {
    steps.assign(std::begin(kQuitHung), std::end(kQuitHung));
  } else if (flow == "quit-hung-unsaved-en" || flow == "quit-hung-unsaved-es") {
    g_spanish = flow.ends_with("-es");
    steps.assign(std::begin(kQuitHungUnsaved), std::end(kQuitHungUnsaved));
  } else {
    std::fputs("velmoria-window-duties-probe: set VELMORIA_WINDOW_FLOW to duties, quit-unguarded, quit-hung or "
               "quit-hung-unsaved-en/-es\n", stderr);
    return 2;
  }
  const std::string hung = "const hungLang = " + Json(hung_words().lang).dump() + ";\nconst hungLost = " +
                           Json(hung_words().lost).dump() + ";\n";
  return t::run_probe(argc, argv, "velmoria-window-duties-probe", hung + t::kSpotHelpers + kHelpers + t::kSeeded, steps,
                      watch);
}
