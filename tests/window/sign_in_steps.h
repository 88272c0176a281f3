// The sign-in every window flow starts with: the front door, the hand-over to the member's
// browser (the project's virtual browser, which the identity stand-in signs in at once), and the
// identity the page then receives.
#pragma once

#include "flow_runner.h"

namespace velmoria::window_test {

// What the stand-ins' seeded member belongs to.
inline constexpr const char* kSeeded = R"JS(
  const seeded = { "velmoria-dev": "Velmoria Development", "velmoria-internal": "Velmoria", norv: "Norv" };
)JS";

inline constexpr Step kSignInSteps[] = {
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
};

}  // namespace velmoria::window_test
