// The window as a member meets it in their own language ($VELMORIA_WINDOW_FLOW: words-en, words-es
// or words-back): the language chosen in Settings with the real select, and at once the document's
// language and the spelling follow it; Settings leads to the activity log; a task typed in a desk
// and sent with Enter before a folder is chosen says the folder comes first, and the folder chooser
// opens under a title and with buttons in that language; the page's menu speaks it too, and its
// Reload asks nothing and keeps the typed task; the page's own confirm() is the window's question;
// the member moves to Settings and quits, and nothing asks, since the task is kept on the device.
// The next run (the Spanish one, then words-back) comes back where the member was, on Settings, and
// the desk holds the task typed in the run before. The member's part is real input.
#include <algorithm>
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
  const char* task;         // what the member types in the desk in this run
  const char* option;       // the language's entry in the select, as the member reads it
  const char* spelling;     // the dictionary spelling is checked with
  const char* close;        // the close question
  const char* task_lost;
  const char* keep;
  const char* discard;
  const char* confirm;      // the page's own question (its guard's default)
  const char* stay;
  const char* chooser;      // the folder chooser's title
  const char* choose;       // its buttons
  const char* cancel;
  const char* back;         // the page's menu
  const char* reload;
};

constexpr Words kEnglish{"en", "Which decisions are still open this week?", "English", "en_US", "Close {}?",
                         "The task you typed for this desk and did not send will be lost.", "Keep working",
                         "Close and discard", "You have unsaved changes. Leave this page and discard them?", "Stay",
                         "Choose a folder", "Open", "Cancel", "Back", "Reload"};
constexpr Words kSpanish{"es", "Que decisiones siguen abiertas esta semana", "Español", "es_ES", "¿Cerrar {}?",
                         "Se perderá la tarea que escribiste para esta mesa y no enviaste.", "Seguir trabajando",
                         "Cerrar y descartar", "Tienes cambios sin guardar. ¿Salir de esta página y descartarlos?",
                         "Quedarme", "Elige una carpeta", "Abrir", "Cancelar", "Atrás", "Recargar"};
const Words* g_words = &kEnglish;

// What the steps' scripts read in the flow's language.
constexpr const char* kHelpers = R"JS(
  const said = {
    en: { settings: "Settings", computer: "This computer", log: "Open the activity log", logTitle: "Activity log",
          folderFirst: "Choose the folder the agent works in first", chooseFolder: "Choose a folder…",
          toolsPart: "Tools for your agents",
          homeRefused: /so ~\/bin\/w11_server names no program\. Write the full path \(\/\S*\/bin\/w11_server\) instead\./,
          toolServerGeneric: "The tool server could not do this",
          notAToolServer: "The command /bin/cat started a program that did not answer as a tool server, so the server was not added." },
    es: { settings: "Ajustes", computer: "Este equipo", log: "Abrir el registro de actividad", logTitle: "Registro de actividad",
          folderFirst: "Primero elige la carpeta en la que trabaja el agente", chooseFolder: "Elegir una carpeta…",
          toolsPart: "Herramientas para tus agentes",
          homeRefused: /así que ~\/bin\/w11_server no nombra ningún programa\. Escribe la ruta completa \(\/\S*\/bin\/w11_server\)\./,
          toolServerGeneric: "El servidor de herramientas no pudo",
          notAToolServer: "El comando /bin/cat inició un programa que no respondió como servidor de herramientas, así que no se añadió el servidor." },
  }[lang];
  const taskField = () => document.querySelector("textarea#agent-task");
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

// Whatever the field holds (the task kept from the run before) gives way to this run's task.
void type_task_and_enter(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click(at(view, answer));
  t::after(300, [done] {
    t::press("a", {"Control_L"});
    t::type(g_words->task);
    t::press("Return");
    t::after(800, [done] { done(Json{{"typed", true}}); });
  });
}

// The page's menu (a right click beside the text) in the member's language; its Reload reloads the
// page and asks nothing, since the typed task is kept.
void reload_from_menu(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click(at(view, answer), 3);
  t::after(1000, [view, done] {
    t::save_screen(t::results_folder() + "/page-menu.png");
    GtkWidget* back = t::find_menu_item(g_words->back);
    GtkWidget* reload = t::find_menu_item(g_words->reload);
    if (!back || !reload)
      return done(std::unexpected(std::string("the page's menu has no ") + g_words->back + " or " + g_words->reload));
    t::click(t::centre(reload));
    t::after(2500, [view, done] {
      t::save_screen(t::results_folder() + "/after-reload.png");
      if (t::shown_window(GTK_TYPE_MESSAGE_DIALOG))
        return done(std::unexpected(std::string("the reload asked a question over a task that is kept")));
      done(Json{{"reloaded", true}});
    });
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
    const std::vector<std::string> buttons = t::button_labels(chooser);
    for (const char* label : {g_words->choose, g_words->cancel})
      if (std::find(buttons.begin(), buttons.end(), label) == buttons.end())
        return done(std::unexpected("the folder chooser's buttons read " + Json(buttons).dump()));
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

// Types `text` over what the field at `answer` holds, then Enter when `submit`.
void type_over(WebKitWebView* view, const Json& answer, const char* text, bool submit, InputDone done) {
  t::click(at(view, answer));
  t::after(300, [text, submit, done] {
    t::press("a", {"Control_L"});
    t::type(text);
    if (submit) t::press("Return");
    t::after(submit ? 2500 : 300, [done] { done(Json{{"typed", true}}); });
  });
}

// Every label's text under `root`.
void labels_under(GtkWidget* root, std::vector<std::string>& out) {
  if (GTK_IS_LABEL(root))
    if (const char* text = gtk_label_get_text(GTK_LABEL(root)); text && *text) out.emplace_back(text);
  if (GTK_IS_CONTAINER(root))
    gtk_container_forall(GTK_CONTAINER(root), +[](GtkWidget* child, gpointer data) {
      labels_under(child, *static_cast<std::vector<std::string>*>(data));
    }, &out);
}

// Started again after the page named Spanish: the chooser's own words (its places) are the
// toolkit's, in Spanish now.
void chooser_speaks_the_kept_language(WebKitWebView* view, const Json& answer, InputDone done) {
  t::click_to_chooser(view, answer, done, [done](GtkWidget* chooser) {
    t::save_screen(t::results_folder() + "/folder-chooser-after-start.png");
    std::vector<std::string> labels;
    labels_under(chooser, labels);
    const bool spanish = std::find(labels.begin(), labels.end(), "Otras ubicaciones") != labels.end();
    t::focus(GTK_WINDOW(chooser));
    t::after(300, [done, spanish, labels] {
      t::press("Escape");
      t::after(1000, [done, spanish, labels] {
        if (!spanish) return done(std::unexpected("the chooser's own words read " + Json(labels).dump()));
        done(Json{{"chooser", labels}});
      });
    });
  });
}

void page_asks(WebKitWebView* view, const Json&, InputDone done) {
  answer(view, "page-asks.png", {g_words->confirm, ""}, g_words->stay, false, done);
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
      const field = await until("the desk's task", taskField);
      // The task typed in the run before is back, the window having closed over it.
      if (keptTask) await until("the task typed before the window closed", () => field.value === keptTask);
      return spot(field);
    )JS", type_task_and_enter},
    {"folder-first", R"JS(
      await until("the folder-first sentence", () => document.body.innerText.includes(said.folderFirst));
      expect(taskField().value === typedTask, "the task reads " + JSON.stringify(taskField().value));
      return spot([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === said.chooseFolder));
    )JS", chooser_titled},
    {"chooser-closed", R"JS(
      expect(taskField().value === typedTask, "the task reads " + JSON.stringify(taskField().value));
      expect(document.body.innerText.includes(said.folderFirst), "the folder-first sentence is gone");
      // Beside the desk's heading: the page's own menu, not a link's or a field's.
      return spot(document.querySelector("main h1, main h2, h1, h2"));
    )JS", reload_from_menu},
    {"task-kept", R"JS(
      const field = await until("the desk's task after the reload", taskField);
      expect(performance.getEntriesByType("navigation")[0]?.type === "reload", "the page was not reloaded");
      await until("the task after the reload", () => field.value === typedTask);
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
    )JS"},
    // A tool server's command as the member writes it: a path with "_" under "~" is refused with the
    // back end's own sentence, shown as it is, and a program that is no tool server is refused too.
    {"to-connect", R"JS(
      return spot(await until("the way to Connect", () => document.querySelector('a[href^="/connect"]')));
    )JS", click_once},
    {"tools-part", R"JS(
      return spot(await until("Connect's part for agents' tools",
        () => [...document.querySelectorAll("[role=tab]")].find((tab) => tab.textContent.trim() === said.toolsPart)));
    )JS", click_once},
    {"server-name", R"JS(
      const field = await until("the tool server's name", () => document.querySelector("#tool-server-name"));
      field.scrollIntoView({ block: "center" });
      await new Promise((resolve) => setTimeout(resolve, 300));
      return spot(field);
    )JS", +[](WebKitWebView* view, const Json& answer, InputDone done) { type_over(view, answer, "w11", false, done); }},
    {"server-command", R"JS(
      expect(document.querySelector("#tool-server-name").value === "w11", "the name reads " + document.querySelector("#tool-server-name").value);
      return spot(document.querySelector("#tool-server-command"));
    )JS", +[](WebKitWebView* view, const Json& answer, InputDone done) { type_over(view, answer, "~/bin/w11_server", true, done); }},
    {"home-refused", R"JS(
      const alerts = () => [...document.querySelectorAll("[role=alert]")].map((a) => a.innerText).join(" ");
      await until("the refusal of ~/bin/w11_server", () => said.homeRefused.test(alerts()));
      expect(!alerts().includes(said.toolServerGeneric), "the general sentence shows: " + alerts());
      return spot(document.querySelector("#tool-server-command"));
    )JS", +[](WebKitWebView* view, const Json& answer, InputDone done) { type_over(view, answer, "/bin/cat", true, done); }},
    {"cat-refused", R"JS(
      const alerts = () => [...document.querySelectorAll("[role=alert]")].map((a) => a.innerText).join(" ");
      await until("the refusal of a program that is no tool server", () => alerts().includes(said.notAToolServer));
      expect(![...document.querySelectorAll("li, tr")].some((row) => /\bw11\b/.test(row.innerText)), "the program was kept as a server");
      return { refused: alerts() };
    )JS"},
    {"to-settings", R"JS(
      return spot(link(said.settings));
    )JS", click_once},
    {"quit-from-settings", R"JS(
      await until("Settings", () => location.pathname.startsWith("/settings") && heading(said.settings));
      // The task stays on the device: quitting from another page loses nothing and asks nothing.
      return { path: location.pathname };
    )JS", t::quit_now},
};

// The run after one that typed a task and quit from Settings: the window comes back there, and the
// desk holds the task.
const Step kBack[] = {
    {"came-back", R"JS(
      await until("Settings, where the member was", () => location.pathname.startsWith("/settings") && heading(said.settings));
      await until("the desk's link", () => link("Darvie")).then((a) => a.click());
      const field = await until("the desk's task", taskField);
      await until("the task typed before the window closed", () => field.value === keptTask);
      return spot([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === said.chooseFolder));
    )JS", chooser_speaks_the_kept_language},
    {"chooser-closed", R"JS(
      expect(taskField().value === keptTask, "the task reads " + JSON.stringify(taskField().value));
      return { task: taskField().value };
    )JS", t::quit_now},
};

}  // namespace

int main(int argc, char** argv) {
  const std::string flow = std::getenv("VELMORIA_WINDOW_FLOW") ? std::getenv("VELMORIA_WINDOW_FLOW") : "";
  if (flow != "words-en" && flow != "words-es" && flow != "words-back") {
    std::fputs("velmoria-window-words-probe: set VELMORIA_WINDOW_FLOW to words-en, words-es or words-back\n", stderr);
    return 2;
  }
  // The Spanish run follows the English one in the same home, still signed in, and words-back the
  // Spanish one; each finds the task the run before typed.
  static std::vector<Step> steps;
  const char* kept = "";
  if (flow == "words-es") {
    g_words = &kSpanish;
    kept = kEnglish.task;
  } else if (flow == "words-back") {
    g_words = &kSpanish;
    kept = kSpanish.task;
  } else {
    steps.assign(std::begin(t::kSignInSteps), std::end(t::kSignInSteps));
  }
  if (flow == "words-back")
    steps.assign(std::begin(kBack), std::end(kBack));
  else
    steps.insert(steps.end(), std::begin(kWords), std::end(kWords));
  const std::string lang = std::string("const lang = \"") + g_words->code + "\";\nconst typedTask = " +
                           Json(g_words->task).dump() + ";\nconst keptTask = " + Json(kept).dump() + ";\n";
  return t::run_probe(argc, argv, "velmoria-window-words-probe", lang + t::kSpotHelpers + kHelpers + t::kSeeded, steps);
}
