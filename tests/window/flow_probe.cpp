// The window flow's harness: the real velmoria-studio shell, driven from inside its own page once
// the page has reported its first paint. Each step is a script run in the page that does what the
// member does and checks what the page then shows (it throws when the page shows something else);
// after each step the probe writes the script's answer and a snapshot of the window. Results go to
// $VELMORIA_WINDOW_PROBE_DIR:
//   NN-<step>.json / NN-<step>.png   each step's answer and the window after it
//   done                             every step passed;  failed: the step that did not, and why
#include <fstream>

#include "page_driver.h"
#include "studio_shell.h"

namespace {

std::string g_out;

void write_file(const std::string& name, const std::string& text) {
  std::ofstream(g_out + "/" + name, std::ios::binary) << text;
}

// The flow's own helper, next to the shared ones (page_driver.h).
constexpr const char* kHelpers = R"JS(
  const activeWorkspace = async () => ((await bridge.invoke("tenant_list")).find((row) => row.is_active) || {}).tenant_id;
)JS";

// What the stand-ins' seeded member belongs to.
constexpr const char* kSeeded = R"JS(
  const seeded = { "velmoria-dev": "Velmoria Development", "velmoria-internal": "Velmoria", norv: "Norv" };
)JS";

struct Step {
  const char* name;
  const char* script;
  bool reloads = false;  // the script starts a page load; the next step waits for it to finish
};

const Step kSteps[] = {
    {"front-door", R"JS(
      await until("the sign-in front door", () => heading("Welcome to Velmoria"));
      expect(location.pathname === "/onboarding/sign-in/", "the start went to " + location.pathname);
      return { path: location.pathname };
    )JS"},
    {"sign-in", R"JS(
      window.__probeResolved = new Promise((resolve) => bridge.listen("auth:identity-resolved", resolve));
      await until("the sign-in button", () => button("Sign in")).then((b) => b.click());
      const outcome = await until("the hand-over to the browser", () =>
        document.body.innerText.includes("We could not open your browser") ? "refused"
        : document.body.innerText.includes("Finish in your browser") ? "handed" : null);
      expect(outcome === "handed", "the front door could not open the member's browser");
      return { handed: true };
    )JS"},
    {"signed-in", R"JS(
      const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error("no auth:identity-resolved")), 60000));
      const resolved = await Promise.race([window.__probeResolved, timeout]);
      const ids = resolved.scopes.map((s) => s.tenant_id).sort();
      expect(JSON.stringify(ids) === JSON.stringify(Object.keys(seeded).sort()), "resolved " + ids);
      return { scopes: ids };
    )JS"},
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
    )JS", true},
    {"signed-out", R"JS(
      await until("the front door in Spanish", () => heading("Te damos la bienvenida a Velmoria"));
      expect((await bridge.invoke("auth_sign_in_state")) === "lapsed", "still signed in");
      expect((await bridge.invoke("auth_active_tenant")) === null, "a workspace is still active");
      return { path: location.pathname };
    )JS"},
};

struct Flow {
  WebKitWebView* view = nullptr;
  std::size_t next = 0;
  bool waiting_for_load = false;
  bool snapshot_pending = false;
};
Flow g_flow;

std::string step_file(const char* suffix) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02zu-", g_flow.next + 1);
  return prefix + std::string(kSteps[g_flow.next].name) + suffix;
}

void run_next() {
  velmoria::studio::run_page_script(
      g_flow.view, std::string(kHelpers) + kSeeded + kSteps[g_flow.next].script,
      [](velmoria::Expected<std::string, std::string> answer) {
        const Step& step = kSteps[g_flow.next];
        if (!answer) {
          write_file("failed", std::string(step.name) + ": " + answer.error());
          return;
        }
        write_file(step_file(".json"), *answer);
        g_flow.waiting_for_load = step.reloads;
        g_flow.snapshot_pending = true;
        velmoria::studio::save_snapshot(g_flow.view, g_out + "/" + step_file(".png"),
                                        [](velmoria::Expected<void, std::string>) {
                                          // A missing snapshot is the script's to report.
                                          g_flow.snapshot_pending = false;
                                          if (++g_flow.next == std::size(kSteps)) {
                                            write_file("done", "");
                                          } else if (!g_flow.waiting_for_load) {
                                            run_next();
                                          }
                                        });
      });
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || !g_flow.waiting_for_load) return;
  g_flow.waiting_for_load = false;
  // Otherwise the snapshot's end goes on.
  if (!g_flow.snapshot_pending) run_next();
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = std::getenv("VELMORIA_WINDOW_PROBE_DIR");
  if (!out || !*out) {
    std::fputs("velmoria-window-flow-probe: set VELMORIA_WINDOW_PROBE_DIR\n", stderr);
    return 2;
  }
  g_out = out;
  velmoria::studio::ShellHooks hooks;
  hooks.first_paint = [](velmoria::studio::StudioShell&, WebKitWebView* view) {
    g_flow.view = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
    run_next();
  };
  return velmoria::studio::run_studio(argc, argv, std::move(hooks));
}
