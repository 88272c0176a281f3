import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { App } from "../../App";
import { installBridge } from "../../test/fake-bridge";

function open(path: string) {
  window.history.replaceState(null, "", path);
  installBridge({
    peek_pending_deep_link_nav: () => null,
    auth_current_user: () => ({ user_id: "u", email: "ana@acme.io", organization_id: "org_1" }),
    auth_active_tenant: () => "acme",
    tenant_active: () => ({ tenant_id: "acme", is_default_personal: false }),
    router_config_get: () => null,
    claude_cli_status: () => ({ installed: false }),
  });
  render(<App />);
}

describe("the personal onboarding's way in for a brain this computer never opened", () => {
  it.each<[string, string]>([
    ["/onboarding/personal/?path=passphrase", "Your existing private workspace"],
    ["/onboarding/personal/", "Add your private workspace"],
  ])("%s opens on %s", async (path, title) => {
    open(path);
    expect(await screen.findByRole("heading", { name: title })).toBeTruthy();
  });
});
