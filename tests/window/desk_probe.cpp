// A desk question in the real window, as a member asks it after `bash scripts/run`: signed in,
// desk Darvie in the company workspace, "Its own folder", the account, model and effort left at
// "Chosen for the task", the question typed and sent with Enter, in English and then in Spanish.
// $VELMORIA_DESK_EXPECT says what the run ends with: "answered" (the member's programs answer) or
// "reinstall" (the jail's launcher is missing from the installation, which the run says in the
// member's language). flow_runner.h runs the steps and says where results go.
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <string>
#include <utility>
#include <vector>

#include "member_steps.h"
#include "sign_in_steps.h"

namespace {

using velmoria::Json;
namespace t = velmoria::window_test;
using t::InputDone;
using t::Step;

constexpr const char* kHelpers = R"JS(
  const taskBox = () => [...document.querySelectorAll("textarea")].find((a) => a.labels?.[0]?.textContent.trim().startsWith(words().task) || a.getAttribute("aria-label") === words().task);
  const words = () => document.documentElement.dataset.probeLanguage === "es"
    ? { task: "Tarea", own: "Su propia carpeta", ownChosen: "En la carpeta propia de este compañero", allow: "Permitir en esta ejecución" }
    : { task: "Task", own: "Its own folder", ownChosen: "In this teammate's own folder", allow: "Allow for this run" };
  // The demo's agent ends its run with one of these answers.
  const answers = () => (shown().match(/I listed the folder, wrote|I looked through the folder, then stopped/g) ?? []).length;
  // The desk's recent threads that asked the question and finished.
  const finished = () => (shown().match(/Which decisions are still open this week\? · (Finished|Terminado)/g) ?? []).length;
  const allowButton = () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === words().allow);
  const shown = () => document.querySelector("main")?.innerText ?? document.body.innerText;
  // Waits for `check`; past the wait, says what the desk shows rather than the frame around it.
  const awaitDesk = async (what, check, ms) => {
    try {
      return await until(what, check, ms);
    } catch (e) {
      throw new Error("the desk never showed " + what + "; it shows: " + shown().slice(-1500));
    }
  };
  // The sentences the run must not end with: the account's plan, or an answer it could not read.
  const untrue = [
    "Velmoria could not confirm that the Codex account this run used is on a ChatGPT plan",
    "answered in a form Velmoria could not read",
    "Velmoria no pudo confirmar que la cuenta de Codex",
    "respondió de una forma que Velmoria no pudo leer",
  ];
)JS";

using t::at;
using t::quit_now;
using t::window_of;
constexpr auto click_once = t::click_once<800>;

// The member clicks the task box, types the question and sends it with Enter.
void ask(WebKitWebView* view, const Json& answer, InputDone done) {
  t::focus(window_of(view));
  t::click(at(view, answer));
  t::after(300, [done] {
    t::type("Which decisions are still open this week?");
    t::after(300, [done] {
      t::press("Return");
      t::after(500, [done] { done(Json{{"asked", true}}); });
    });
  });
}

// The scripts the steps point at, kept for the whole run.
const char* kept(std::string script) {
  static std::deque<std::string> scripts;
  return scripts.emplace_back(std::move(script)).c_str();
}

// $VELMORIA_DESK_BREAK: what happens to the member's claude, codex and gemini (in
// $VELMORIA_DESK_PROGRAMS) once the window has started and found them: "gone" (removed),
// "unrunnable" (no longer executable) or "interpreter" (a script whose "#!" interpreter is gone).
void break_programs() {
  const char* how = std::getenv("VELMORIA_DESK_BREAK");
  const char* where = std::getenv("VELMORIA_DESK_PROGRAMS");
  if (!how || !where || !*how) return;
  for (const char* name : {"claude", "codex", "gemini"}) {
    const std::filesystem::path program = std::filesystem::path(where) / name;
    std::error_code ec;
    std::filesystem::remove(program, ec);
    if (std::string(how) == "gone") continue;
    std::ofstream(program) << (std::string(how) == "interpreter" ? "#!/opt/velmoria-gone/node\n" : "#!/bin/sh\n");
    ::chmod(program.c_str(), std::string(how) == "interpreter" ? 0755 : 0644);
  }
}

// The desk's page has looked for the member's programs (and found them); then they break.
void desk_then_break(WebKitWebView* view, const Json& answer, InputDone done) {
  click_once(view, answer, [done](velmoria::Expected<Json, std::string> clicked) {
    if (!clicked) return done(std::move(clicked));
    t::after(3000, [done, clicked] {
      break_programs();
      done(clicked);
    });
  });
}

// One question on the desk, in the language the page shows.
std::vector<Step> desk_question(const std::string& lang) {
  return {
      {kept("to-desk-" + lang), kept("document.documentElement.dataset.probeLanguage = \"" + lang + "\";" + R"JS(
      return plant("probe-desk", { href: "/agents/chief-of-staff/" }, 160);
    )JS"), lang == "en" ? desk_then_break : click_once},
      {kept("own-folder-" + lang), R"JS(
      document.getElementById("probe-desk")?.remove();
      const own = await until("the desk's own folder button", () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === words().own), 30000);
      return spot(own);
    )JS", click_once},
      {kept("ask-" + lang), R"JS(
      await until("its own folder chosen", () => document.querySelector(".folder-chosen")?.textContent.includes(words().ownChosen));
      for (const select of document.querySelectorAll("select"))
        if (/^(Chosen for the task|Elegida según la tarea)$/.test(select.options[0]?.textContent ?? ""))
          expect(select.selectedIndex === 0, "a choice is not left to the task: " + select.value);
      return spot(await until("the task box", taskBox));
    )JS", ask},
  };
}

const Step kWorkspace = {"workspace", R"JS(
      await until("home", () => heading("Home") && document.querySelector("#scope-select option"));
      choose(document.querySelector("#scope-select"), "velmoria-dev");
      await until("the company workspace", () => document.querySelector(".topbar-slot")?.textContent.trim() === "Velmoria Development");
      return { workspace: "velmoria-dev" };
    )JS"};

const Step kSpanish = {"spanish", R"JS(
      await until("the Settings link", () => link("Settings")).then((a) => a.click());
      await until("the settings page", () => heading("Settings") && document.querySelector("#settings-language"));
      choose(document.querySelector("#settings-language"), "es");
      await until("the settings page in Spanish", () => heading("Ajustes"));
      return { language: "es" };
    )JS"};

// The agent asks before it writes and before it runs a command: the member allows each for the run.
void allow_if_asked(WebKitWebView* view, const Json& answer, InputDone done) {
  if (!answer.contains("x")) return done(Json{{"asked", false}});
  click_once(view, answer, std::move(done));
}

std::vector<Step> consents(const std::string& lang, int finished_before) {
  std::vector<Step> out;
  for (int n = 1; n <= 2; ++n)
    out.push_back({kept("allow-" + std::to_string(n) + "-" + lang),
                   kept("const before = " + std::to_string(finished_before) + ";" + R"JS(
      const over = () => answers() >= 1 && finished() > before;
      await awaitDesk("a question or the answer", () => allowButton() || over(), 60000);
      return over() ? { answered: true } : spot(allowButton());
    )JS"),
                   allow_if_asked});
  return out;
}

// How the run ends, as the member reads it.
const Step kAnsweredEn = {"answered-en", R"JS(
      await awaitDesk("the desk's answer", () => answers() >= 1 && finished() >= 1, 60000);
      for (const text of untrue) expect(!shown().includes(text), "the run says: " + text);
      return { answered: true };
    )JS"};
const Step kAnsweredEs = {"answered-es", R"JS(
      await awaitDesk("the desk's second answer", () => answers() >= 1 && finished() >= 2, 60000);
      for (const text of untrue) expect(!shown().includes(text), "the run says: " + text);
      return { answered: true };
    )JS", quit_now};
const Step kReinstallEn = {"reinstall-en", R"JS(
      const said = " is missing from Velmoria's installation. Reinstall Velmoria Studio, then try again.";
      await awaitDesk("the sentence that the launcher is missing", () => shown().includes(said) && shown().includes("velmoria-jail-exec"), 60000);
      for (const text of untrue) expect(!shown().includes(text), "the run says: " + text);
      expect(/(Codex|Claude Code|Gemini CLI) could not start: /.test(shown()), "the sentence names no program");
      return { told: true };
    )JS"};
const Step kReinstallEs = {"reinstall-es", R"JS(
      const said = " en la instalación de Velmoria. Vuelve a instalar Velmoria Studio e inténtalo de nuevo.";
      await awaitDesk("the Spanish sentence that the launcher is missing", () => shown().includes(said) && /no pudo iniciarse: falta \S*velmoria-jail-exec/.test(shown()), 60000);
      for (const text of untrue) expect(!shown().includes(text), "the run says: " + text);
      return { told: true };
    )JS", quit_now};

// A program that broke after the start, said as what is wrong with it, with the way forward, in
// both languages; never as "no AI account or API key", nor in the system's English words.
const Step kBrokenEn = {"broken-en", R"JS(
      const said = {
        gone: /(Claude Code|Codex|Gemini CLI) could not start: no program named (claude|codex|gemini) is on this computer now\. Install it again, or choose another model, then try again\./,
        unrunnable: /(Claude Code|Codex|Gemini CLI) could not start: \S+\/(claude|codex|gemini) is not a program this computer may run\. Install it again, or choose another model, then try again\./,
        interpreter: /(Claude Code|Codex|Gemini CLI) could not start: \S+\/(claude|codex|gemini) runs with \/opt\/velmoria-gone\/node, which is not on this computer any more\. Install the program again/,
      }[broken];
      await awaitDesk("the sentence for the broken program", () => said.test(shown()), 60000);
      for (const text of [...untrue, "no AI account or API key", "No such file or directory"])
        expect(!shown().includes(text), "the run says: " + text);
      return { told: true };
    )JS"};
const Step kBrokenEs = {"broken-es", R"JS(
      const said = {
        gone: /no pudo iniciarse: ahora no hay ningún programa llamado (claude|codex|gemini) en este equipo\. Vuelve a instalarlo o elige otro modelo/,
        unrunnable: /no pudo iniciarse: \S+\/(claude|codex|gemini) no es un programa que este equipo pueda ejecutar\./,
        interpreter: /no pudo iniciarse: \S+\/(claude|codex|gemini) se ejecuta con \/opt\/velmoria-gone\/node, que ya no está en este equipo\./,
      }[broken];
      await awaitDesk("the Spanish sentence for the broken program", () => said.test(shown()), 60000);
      for (const text of [...untrue, "ningún proveedor", "No such file or directory"])
        expect(!shown().includes(text), "the run says: " + text);
      return { told: true };
    )JS", quit_now};

}  // namespace

int main(int argc, char** argv) {
  const char* expect = std::getenv("VELMORIA_DESK_EXPECT");
  const char* broken = std::getenv("VELMORIA_DESK_BREAK");
  const bool broke = broken && *broken;
  const bool reinstall = broke || (expect && std::string(expect) == "reinstall");
  static std::vector<Step> steps(std::begin(t::kSignInSteps), std::end(t::kSignInSteps));
  auto add = [](std::vector<Step> more) { steps.insert(steps.end(), more.begin(), more.end()); };
  steps.push_back(kWorkspace);
  add(desk_question("en"));
  if (!reinstall) add(consents("en", 0));
  steps.push_back(broke ? kBrokenEn : reinstall ? kReinstallEn : kAnsweredEn);
  steps.push_back(kSpanish);
  add(desk_question("es"));
  if (!reinstall) add(consents("es", 1));
  steps.push_back(broke ? kBrokenEs : reinstall ? kReinstallEs : kAnsweredEs);
  const std::string how = std::string("const broken = ") + Json(broke ? broken : "").dump() + ";\n";
  return t::run_probe(argc, argv, "velmoria-window-desk-probe", how + t::kSpotHelpers + kHelpers + t::kSeeded, steps);
}
