import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import { RouterProvider } from "../routing/router";
import type { Scope } from "../shell/scope-model";
import { flush, installBridge, type Handler } from "../test/fake-bridge";
import SettingsFirstProofPage from "./SettingsFirstProofPage";

const personal: Scope = { id: "me", name: "Ana's space", type: "personal", provisioned: true };
const acme: Scope = { id: "acme", name: "Acme", type: "company", provisioned: true };
const placeholder: Scope = { id: "private", name: "Private", type: "personal", provisioned: false };

const scope = {
  current: personal as Scope | null,
  scopes: [acme, personal] as Scope[],
  isMaster: false,
  activeTenantId: null as string | null,
  setCurrent: vi.fn(async (_id: string) => true),
};
vi.mock("../shell/scope", () => ({
  useScope: () => scope,
  useScopeName: () => (s: Scope) => s.name,
}));

const ACCOUNT_READS = [
  "claude_accounts_list",
  "codex_accounts_list",
  "machine_subscription_plane_status",
  "machine_account_cli_snapshot",
] as const;

const handlers: Record<string, Handler> = {
  get_first_proof: () => ({
    tenant_id: "me",
    state: "ready",
    produced: true,
    opened: true,
    partial: null,
    plain_body: null,
    observations: [{ text: "You meet Ana every week.", sources: [] }],
    reason: null,
    device_brief_eligible: null,
  }),
  claude_accounts_list: () => [
    { id: "c1", label: "Work", email: "ana@acme.io", is_ambient: false, is_default: true, status: "linked", drift_notice: null },
  ],
  codex_accounts_list: () => [],
  machine_subscription_plane_status: () => "signed_in",
  machine_account_cli_snapshot: () => ({ claude_cli: { installed: true, install_url: "https://x" }, ambient_accounts: [] }),
  codex_cli_status: () => ({ installed: true, install_url: "https://y" }),
};

async function mount(current: Scope, scopes: Scope[]) {
  scope.current = current;
  scope.scopes = scopes;
  const bridge = installBridge(handlers);
  window.history.replaceState(null, "", "/settings/first-proof/");
  render(
    <RouterProvider>
      <LocaleProvider>
        <SettingsFirstProofPage />
      </LocaleProvider>
    </RouterProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

describe("the first-brief settings page", () => {
  beforeEach(() => scope.setCurrent.mockClear());

  it("in the private workspace shows the brief and the linked accounts it is built on", async () => {
    const bridge = await mount(personal, [acme, personal]);
    expect(screen.getByText("You meet Ana every week.")).toBeTruthy();
    expect(bridge.callsOf("get_first_proof")).toEqual([{ tenantId: "me" }]);
    for (const cmd of ACCOUNT_READS) expect(bridge.callsOf(cmd), cmd).toEqual([{ tenantId: "me" }]);
    expect(bridge.callsOf("codex_cli_status")).toHaveLength(1);
    expect(screen.getByTestId("linked-claude-c1").textContent).toContain("Work");
    expect(screen.queryByTestId("first-proof-personal-only")).toBeNull();
  });

  it.each([
    ["the private workspace just turned on", personal, /^Your private workspace has no sign-in of its own/],
    ["a company workspace", acme, /^Your sign-in to this workspace has ended/],
  ])("in %s words the accounts' missing sign-in for that workspace", async (_, current, sentence) => {
    handlers.machine_subscription_plane_status = () => "needs_sign_in";
    try {
      await mount(current, [acme, personal]);
      const strip = screen.getByTestId("linked-accounts");
      expect([...strip.querySelectorAll("p")].some((p) => sentence.test(p.textContent ?? ""))).toBe(true);
      if (current === personal) expect(strip.textContent).not.toMatch(/has ended/);
    } finally {
      handlers.machine_subscription_plane_status = () => "signed_in";
    }
  });

  it.each([
    [
      "a company workspace with a personal one beside it",
      acme,
      [acme, personal],
      "Your first brief lives in Ana's space, your private workspace.",
      "Switch to Ana's space",
    ],
    [
      "a company workspace and no personal one",
      acme,
      [acme],
      "Your first brief comes with a private workspace, and this computer has none set up yet.",
      null,
    ],
    [
      "the Private choice before it is set up",
      placeholder,
      [acme, placeholder],
      "Your private workspace is not set up yet. Your first brief is made once it is.",
      null,
    ],
  ])("from %s says where the brief is and reads none", async (_, current, scopes, sentence, switchLabel) => {
    const bridge = await mount(current, scopes);
    const place = screen.getByTestId("first-proof-personal-only");
    expect(place.textContent).toContain(sentence);
    expect(place.textContent).not.toMatch(/switch to it/i);
    expect(bridge.callsOf("get_first_proof")).toEqual([]);
    if (switchLabel) {
      expect(screen.queryByRole("button", { name: "Set up your private workspace" })).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: switchLabel }));
      await act(() => flush(5));
      expect(scope.setCurrent).toHaveBeenCalledWith("me");
    } else {
      expect(screen.queryByRole("button", { name: /^Switch to/ })).toBeNull();
      // The one way in: the private workspace's own Home, where its activation card is.
      fireEvent.click(screen.getByRole("button", { name: "Set up your private workspace" }));
      await act(() => flush(5));
      expect(window.location.pathname).toBe("/");
      if (scopes.includes(placeholder)) expect(scope.setCurrent).toHaveBeenCalledWith("private");
      else expect(scope.setCurrent).not.toHaveBeenCalled();
    }
  });

  it("says so when the switch does not go through", async () => {
    scope.setCurrent.mockResolvedValueOnce(false);
    await mount(acme, [acme, personal]);
    fireEvent.click(screen.getByRole("button", { name: "Switch to Ana's space" }));
    await act(() => flush(5));
    expect(screen.getByRole("alert").textContent).toBe("The switch did not go through. Try again.");
  });
});
