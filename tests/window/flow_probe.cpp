// The first session in the real window: signed in through the member's browser, home, another
// workspace, Spanish, signed out, spelling then checked in Spanish (flow_runner.h runs the steps and
// says where results go).
#include <vector>

#include "member_steps.h"
#include "sign_in_steps.h"

namespace {

using velmoria::window_test::InputDone;
using velmoria::window_test::Step;

// Spelling is checked in the language the page shows.
void spelling_in_spanish(WebKitWebView* view, const velmoria::Json&, InputDone done) {
  // The language is read again at each load's end, a moment after it.
  velmoria::window_test::after(800, [view, done] {
    // The language list and the on/off switch are separate settings in WebKit, so both are
    // checked. The list alone would still name Spanish with checking turned off.
    std::vector<std::string> names = velmoria::window_test::spelling_languages(view);
    // An unexpected value handed to done reaches fail in flow_runner.cpp, which writes "failed"
    // and starts no further step.
    if (!webkit_web_context_get_spell_checking_enabled(webkit_web_view_get_context(view))) return done(std::unexpected(std::string("spelling is not checked")));
    // The match is exact: an empty list fails, and so does one with a second language beside
    // es_ES.
    if (names != std::vector<std::string>{"es_ES"})
      return done(std::unexpected("spelling is checked in " + velmoria::Json(names).dump()));
    // For a pass the runner saves {"spelling":["es_ES"]} in this step's "-input.json" file.
    done(velmoria::Json{{"spelling", names}});
  });
}

// The flow's own helper, next to the shared ones (page_driver.h).
constexpr const char* kHelpers = R"JS(
  const activeWorkspace = async () => ((await bridge.invoke("tenant_list")).find((row) => row.is_active) || {}).tenant_id;
)JS";

// The order matters, because each step starts from the page the one before it left. "sign-out"
// looks for "Perfil", which is on the page only after "spanish" has changed the language. Its
// nullptr means no input function, and its true marks a step that reloads the page, so
// "signed-out" waits for that load to end. A thrown expect or until ends the flow at its step.
const Step kSession[] = {
    {"home", R"JS(
      await until("home", () => heading("Home") && document.querySelector("#scope-select option"));
      const labels = [...document.querySelectorAll("#scope-select option")].map((o) => o.textContent);
      for (const label of Object.values(seeded)) expect(labels.includes(label), label + " missing from " + labels);
      const active = await activeWorkspace();
      expect(active in seeded, "the back end works in " + active);
      expect((await bridge.invoke("auth_sign_in_state")) === "signed_in", "not signed in");
      return { path: location.pathname, labels, active };
    )JS"},
    {"switch-workspace", R"JS(
      const from = await activeWorkspace();
      const target = Object.keys(seeded).find((id) => id !== from);
      choose(document.querySelector("#scope-select"), target);
      // The frame names the workspace only once the back end has switched to it.
      await until(seeded[target] + " in the frame", () => document.querySelector(".topbar-slot")?.textContent.trim() === seeded[target]);
      expect((await activeWorkspace()) === target, "the back end did not switch to " + target);
      return { from, to: target };
    )JS"},
    {"spanish", R"JS(
      await until("the Settings link", () => link("Settings")).then((a) => a.click());
      await until("the settings page", () => heading("Settings") && document.querySelector("#settings-language"));
      choose(document.querySelector("#settings-language"), "es");
      await until("the settings page in Spanish", () => heading("Ajustes") && link("Inicio") && button("Perfil"));
      return { language: document.querySelector("#settings-language").value };
    )JS"},
    {"sign-out", R"JS(
      button("Perfil").click();
      await until("the sign-out entry", () => button("Cerrar sesión", "menuitem")).then((b) => b.click());
      return { clicked: true };
    )JS", nullptr, true},
    {"signed-out", R"JS(
      await until("the front door in Spanish", () => heading("Te damos la bienvenida a Velmoria"));
      expect((await bridge.invoke("auth_sign_in_state")) === "lapsed", "still signed in");
      expect((await bridge.invoke("auth_active_tenant")) === null, "a workspace is still active");
      return { path: location.pathname };
    )JS", spelling_in_spanish},
};

}  // namespace

// Returns what run_probe returns, which is 2 when the results folder is not set.
int main(int argc, char** argv) {
  using namespace velmoria::window_test;
  // Static because the runner keeps only a span over these steps and reads them from timers and
  // callbacks while the window runs. The vector must not be changed after it is handed over.
  static std::vector<Step> steps(std::begin(kSignInSteps), std::end(kSignInSteps));
  // The session goes after the sign-in steps, since "home" expects to be signed in already. File
  // numbers count through both lists.
  steps.insert(steps.end(), std::begin(kSession), std::end(kSession));
  // The runner puts this text in front of each step's script, so activeWorkspace can be called
  // from every one of them.
  return run_probe(argc, argv, "velmoria-window-flow-probe", std::string(kHelpers) + kSeeded, steps);
}
