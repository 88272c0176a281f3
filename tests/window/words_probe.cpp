// The window as a member meets it in their own language ($VELMORIA_WINDOW_FLOW: words-en or
// words-es): the language chosen in Settings with the real select, and at once the document's
// language and the spelling follow it; Settings leads to the activity log; a task typed in a desk
// and sent with Enter before a folder is chosen says the folder comes first, and the folder chooser
// opens under a title in that language; the close button over
// the unsent task asks under the application's title, in that language, saying the task would be
// lost, and staying keeps it; the page's own confirm() is the window's question too; the quit
// shortcut asks again and leaving ends the application. The member's part is real input.
#include <cstdlib>
#include <string>
#include <vector>

#include "sign_in_steps.h"
#include "window_question.h"

namespace {

using velmoria::Expected;
using velmoria::Json;
namespace t = velmoria::window_test;
using t::InputDone;
using t::Step;

// The words the member reads, in the flow's language.
struct Words {
  const char* code;
  const char* option;       // the language's entry in the select, as the member reads it
  const char* spelling;     // the dictionary spelling is checked with
  const char* close;        // the close question
  const char* task_lost;
  const char* keep;
  const char* discard;
  const char* confirm;      // the page's own question (its guard's default)
  const char* stay;
  const char* chooser;      // the folder chooser's title
};

constexpr Words kEnglish{"en", "English", "en_US", "Close {}?",
                         "The task you typed for this desk and did not send will be lost.", "Keep working",
                         "Close and discard", "You have unsaved changes. Leave this page and discard them?", "Stay",
                         "Choose a folder"};
constexpr Words kSpanish{"es", "Español", "es_ES", "¿Cerrar {}?",
                         "Se perderá la tarea que escribiste para esta mesa y no enviaste.", "Seguir trabajando",
                         "Cerrar y descartar", "Tienes cambios sin guardar. ¿Salir de esta página y descartarlos?",
                         "Quedarme", "Elige una carpeta"};
const Words* g_words = &kEnglish;

// What the steps' scripts read in the flow's language.
constexpr const char* kHelpers = R"JS(
  const said = {
    en: { settings: "Settings", computer: "This computer", log: "Open the activity log", logTitle: "Activity log",
          folderFirst: "Choose the folder the agent works in first", chooseFolder: "Choose a folder…" },
    es: { settings: "Ajustes", computer: "Este equipo", log: "Abrir el registro de actividad", logTitle: "Registro de actividad",
          folderFirst: "Primero elige la carpeta en la que trabaja el agente", chooseFolder: "Elegir una carpeta…" },
  }[lang];
  const taskField = () => document.querySelector("textarea#agent-task");
  const typedTask = "Which decisions are still open this week?";
)JS";

using t::at;
using t::window_of;
constexpr auto click_once = t::click_once<1200>;

// The select opens the engine's own list; the member moves to the language and takes it with Enter
// ("Same as the system", "English", "Español", in that order: English below the first, which the
// English run starts on, Español last).
void choose_language(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click(at(view, answer));
  t::after(800, [done] {
    t::save_screen(t::results_folder() + "/language-menu.png");
    if (g_words == &kSpanish)
      t::press("End");
    else
      t::press("Down");
    t::press("Return");
    t::after(800, [done] { done(Json{{"chosen", g_words->option}}); });
  });
}

// Spelling follows at once, with no page load in between.
void spelling_follows(WebKitWebView* view, const Json&, InputDone done) {
  t::after(300, [view, done] {
    std::vector<std::string> names = t::spelling_languages(view);
    if (names != std::vector<std::string>{g_words->spelling})
      return done(std::unexpected("spelling is checked in " + Json(names).dump()));
    done(Json{{"spelling", names}});
  });
}

void type_task_and_enter(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click(at(view, answer));
  t::after(300, [done] {
    t::type("Which decisions are still open this week?");
    t::press("Return");
    t::after(800, [done] { done(Json{{"typed", true}}); });
  });
}

// The window's question once it shows, read and answered with `label`; the last one ends the flow.
void answer(WebKitWebView* view, const char* picture, t::Asked expected, const char* label, bool last, InputDone done) {
  t::answer_question(view, picture, expected, label, last ? t::flow_ends : nullptr, done);
}

using t::shown_chooser;

// The folder chooser opens under a title in the member's language; the member closes it with Escape.
void chooser_titled(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click_to_chooser(view, answer, done, [done](GtkWidget* chooser) {
    t::save_screen(t::results_folder() + "/folder-chooser.png");
    const char* title = gtk_window_get_title(GTK_WINDOW(chooser));
    std::string shown = title ? title : "";
    if (shown != g_words->chooser) return done(std::unexpected("the folder chooser is titled " + Json(shown).dump()));
    t::focus(GTK_WINDOW(chooser));
    t::after(300, [done, shown] {
      t::press("Escape");
      t::after(1000, [done, shown] {
        if (shown_chooser()) return done(std::unexpected(std::string("Escape did not close the chooser")));
        done(Json{{"chooser", shown}});
      });
    });
  });
}

void close_and_keep(WebKitWebView* view, const Json&, InputDone done) {
  t::ask_to_close(window_of(view));
  answer(view, "close-asks.png", {g_words->close, g_words->task_lost}, g_words->keep, false, done);
}

void page_asks(WebKitWebView* view, const Json&, InputDone done) {
  answer(view, "page-asks.png", {g_words->confirm, ""}, g_words->stay, false, done);
}

void quit_and_discard(WebKitWebView* view, const Json&, InputDone done) {
  t::focus(window_of(view));
  t::after(300, [view, done] {
    t::press("q", {"Control_L"});
    answer(view, "quit-asks.png", {g_words->close, g_words->task_lost}, g_words->discard, true, done);
  });
}

const Step kWords[] = {
    {"settings", R"JS(
      await until("Home", () => link("Settings"));
      link("Settings").click();
      return spot(await until("the language select", () => document.querySelector("#settings-language")));
    )JS", choose_language},
    {"language-chosen", R"JS(
      await until("Settings in the chosen language", () => heading(said.settings));
      expect(document.documentElement.lang === lang, "the document's language is " + document.documentElement.lang);
      return { lang: document.documentElement.lang };
    )JS", spelling_follows},
    {"activity-log-link", R"JS(
      [...document.querySelectorAll("[role=tab]")].find((tab) => tab.textContent.trim() === said.computer).click();
      return spot(await until("the way to the activity log", () => [...document.querySelectorAll("a")].find((a) => a.textContent.trim() === said.log)));
    )JS", click_once},
    {"activity-log", R"JS(
      await until("the activity log's page", () => location.pathname.startsWith("/settings/audit") && heading(said.logTitle));
      return { path: location.pathname };
    )JS"},
    {"desk", R"JS(
      await until("the desk's link", () => link("Darvie")).then((a) => a.click());
      return spot(await until("the desk's task", taskField));
    )JS", type_task_and_enter},
    {"folder-first", R"JS(
      await until("the folder-first sentence", () => document.body.innerText.includes(said.folderFirst));
      expect(taskField().value === typedTask, "the task reads " + JSON.stringify(taskField().value));
      return spot([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === said.chooseFolder));
    )JS", chooser_titled},
    {"chooser-closed", R"JS(
      expect(taskField().value === typedTask, "the task reads " + JSON.stringify(taskField().value));
      expect(document.body.innerText.includes(said.folderFirst), "the folder-first sentence is gone");
      return { task: taskField().value };
    )JS", close_and_keep},
    {"task-kept", R"JS(
      expect(taskField()?.value === typedTask, "the task is gone");
      // The page's own question, as its guard asks it before unsaved work goes.
      window.__answered = undefined;
      setTimeout(() => { window.__answered = confirm(
        lang === "es" ? "Tienes cambios sin guardar. ¿Salir de esta página y descartarlos?"
                      : "You have unsaved changes. Leave this page and discard them?"); }, 100);
      return { task: taskField().value };
    )JS", page_asks},
    {"page-answered", R"JS(
      await until("the page's answer", () => window.__answered !== undefined);
      expect(window.__answered === false, "staying answered " + window.__answered);
      return { answered: window.__answered };
    )JS", quit_and_discard},
};

}  // namespace

int main(int argc, char** argv) {
  const std::string flow = std::getenv("VELMORIA_WINDOW_FLOW") ? std::getenv("VELMORIA_WINDOW_FLOW") : "";
  if (flow != "words-en" && flow != "words-es") {
    std::fputs("velmoria-window-words-probe: set VELMORIA_WINDOW_FLOW to words-en or words-es\n", stderr);
    return 2;
  }
  // The Spanish run follows the English one in the same home, still signed in.
  static std::vector<Step> steps;
  if (flow == "words-es")
    g_words = &kSpanish;
  else
    steps.assign(std::begin(t::kSignInSteps), std::end(t::kSignInSteps));
  steps.insert(steps.end(), std::begin(kWords), std::end(kWords));
  const std::string lang = std::string("const lang = \"") + g_words->code + "\";\n";
  return t::run_probe(argc, argv, "velmoria-window-words-probe", lang + t::kSpotHelpers + kHelpers + t::kSeeded, steps);
}
