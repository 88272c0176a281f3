// velmoria-virtual-session: the window on a virtual display, where nobody can see it or click in
// it (scripts/run starts it when the machine has no display). The real shell, plus a driver that
// saves what the window shows after its first paint, signs the seeded member in through the front
// door (the session's virtual browser follows the identity provider's page and hands the link back
// through the desktop, as a member's browser would) and saves the window again once the member is
// in. Each screenshot's path is printed on standard output; the application then runs as usual.
//   VELMORIA_SCREENSHOT_DIR   where the screenshots go (first-paint.png, signed-in.png)
#include <cstdio>

#include "page_driver.h"
#include "studio_shell.h"

namespace {

std::string g_folder;

// Signs in through the front door unless the member already is, then waits for the frame to show
// the member's workspaces and the page its content.
constexpr const char* kSignIn = R"JS(
  const resolved = new Promise((resolve) => bridge.listen("auth:identity-resolved", resolve));
  if ((await bridge.invoke("auth_sign_in_state")) !== "signed_in") {
    await until("the sign-in button", () => button("Sign in")).then((b) => b.click());
    const outcome = await until("the hand-over to the browser", () =>
      document.body.innerText.includes("We could not open your browser") ? "refused"
      : document.body.innerText.includes("Finish in your browser") ? "handed" : null);
    expect(outcome === "handed", "the window could not open the session's browser");
    const late = new Promise((_, reject) => setTimeout(() => reject(new Error("the sign-in did not come back within 60 s")), 60000));
    await Promise.race([resolved, late]);
  }
  await until("the member's workspaces", () => !location.pathname.startsWith("/onboarding/sign-in") &&
                                                document.querySelector("#scope-select option"), 60000);
  // The page itself comes in its own chunk; a page that keeps a placeholder is shown as it is.
  await until("the page without placeholders", () => document.querySelector("main h1") &&
                                                     !document.querySelector('[aria-busy="true"]'), 15000).catch(() => {});
  await document.fonts.ready;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return location.pathname;
)JS";

void saved(const char* moment, const std::string& path, const velmoria::Expected<void, std::string>& result) {
  if (result)
    std::printf("run: screenshot after %s: %s\n", moment, path.c_str());
  else
    std::printf("run: no screenshot after %s: %s\n", moment, result.error().c_str());
  std::fflush(stdout);
}

void sign_in(WebKitWebView* view) {
  velmoria::studio::run_page_script(view, kSignIn, [view](velmoria::Expected<std::string, std::string> answer) {
    if (!answer) {
      std::printf("run: the seeded sign-in did not complete: %s\n", answer.error().c_str());
      std::fflush(stdout);
      return;
    }
    std::string path = g_folder + "/signed-in.png";
    velmoria::studio::save_snapshot(view, path, [path](auto result) { saved("sign-in", path, result); });
  });
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = std::getenv("VELMORIA_SCREENSHOT_DIR");
  if (!folder || !*folder) {
    std::fputs("velmoria-virtual-session: set VELMORIA_SCREENSHOT_DIR\n", stderr);
    return 2;
  }
  g_folder = folder;
  velmoria::studio::ShellHooks hooks;
  hooks.first_paint = [](velmoria::studio::StudioShell&, WebKitWebView* view) {
    std::string path = g_folder + "/first-paint.png";
    velmoria::studio::save_snapshot(view, path, [view, path](auto result) {
      saved("first paint", path, result);
      sign_in(view);
    });
  };
  return velmoria::studio::run_studio(argc, argv, std::move(hooks));
}
