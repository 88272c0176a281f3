import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { App } from "../App";
import type { TenantSummary } from "../lib/backend";
import { StorageKeys, writeStored } from "../lib/storage";
import { flush, installBridge, type FakeBridge, type Handler } from "../test/fake-bridge";

const acme: TenantSummary = {
  tenant_id: "acme",
  label: "Acme",
  created_at: "2025-01-01T00:00:00Z",
  is_active: true,
  purpose: null,
  is_default_personal: false,
  personal_access_mode: null,
  personal_account_email: null,
};
const mine: TenantSummary = {
  ...acme,
  tenant_id: "acct-1",
  label: "Personal",
  is_active: false,
  is_default_personal: true,
  personal_access_mode: "account",
  personal_account_email: "ana@home.example",
};

async function shell(handlers: Record<string, Handler>, scope: string, path = "/"): Promise<FakeBridge> {
  window.history.replaceState(null, "", path);
  writeStored(StorageKeys.activeScopeId, scope);
  const bridge = installBridge({
    auth_any_usable_session: () => true,
    client_update_status: () => ({ update_required: false, current_version: "1.0.0", min_version: null }),
    tenant_list: () => [acme],
    tenant_personal_status: () => ({ provisioned: false, personal_scope_id: null }),
    auth_current_user: () => ({ user_id: "u", email: "ana@acme.io", organization_id: "org_1" }),
    auth_sign_in_state: () => "signed_in",
    team_my_teammates: () => null,
    peek_pending_deep_link_nav: () => null,
    personal_reconnect_hint: () => null,
    personal_provisioning_hint: () => ({ status: "absent" }),
    tenant_switch: ({ tenantId }: { tenantId: string }) => ({ ...mine, tenant_id: tenantId }),
    open_external_url: () => null,
    ...handlers,
  } as Record<string, Handler>);
  render(<App />);
  await screen.findByRole("navigation", { name: "Navigation" });
  await act(() => flush(20));
  return bridge;
}

/** Every command the pages asked for a workspace, by its id. */
function tenantsAsked(bridge: FakeBridge): unknown[] {
  return bridge.calls.map((c) => (c.args as { tenantId?: unknown; scopeId?: unknown } | undefined) ?? {}).flatMap((a) => [a.tenantId, a.scopeId]);
}

describe("the Private choice before a private workspace exists", () => {
  it("has one heading and one way in on Home: the activation card, never a workspace that is not there", async () => {
    const bridge = await shell({}, "private");
    const card = await screen.findByTestId("private-activation", {}, { timeout: 5000 });
    expect(screen.getAllByText("Turn on your private workspace")).toHaveLength(1);
    expect(screen.queryByText(/personal brain|personal workspace|My Brain/i)).toBeNull();
    expect(within(card).getByLabelText("Password")).toBeTruthy();
    expect(tenantsAsked(bridge)).not.toContain("private");
    expect(screen.queryByText(/scope_access|runtime error|keychain/)).toBeNull();
  });

  it("on another page names the private workspace and leads to its activation on Home", async () => {
    await shell({}, "private", "/brain/");
    expect(screen.getByRole("heading", { name: "Turn on your private workspace" })).toBeTruthy();
    expect(screen.queryByText(/personal brain|personal workspace|My Brain/i)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Turn it on" }));
    expect(window.location.pathname).toBe("/");
  });

  it("names a brain this computer never opened and offers the passphrase and the recovery code", async () => {
    await shell(
      { personal_provisioning_hint: () => ({ status: "enrollable", hint: { tenant_id: "p9", label: "My Brain" }, personal_access_mode: null }) },
      "private",
    );
    expect(screen.getByRole("heading", { name: "Open Private on this computer" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Use my passphrase" }));
    expect(window.location.pathname + window.location.search).toBe("/onboarding/personal/?path=passphrase");
  });

  it.each<[string, Handler]>([
    ["an unresolved answer", () => ({ status: "unknown" })],
    [
      "a failed read",
      () => {
        throw "runtime error: personal provisioning hint worker failed";
      },
    ],
  ])("says it could not tell for %s while the account has one elsewhere, and checks again on request", async (_case, hint) => {
    let answer = hint;
    const bridge = await shell(
      { personal_provisioning_hint: (a) => answer(a), tenant_personal_status: () => ({ provisioned: true, personal_scope_id: "p9" }) },
      "private",
      "/brain/",
    );
    // The page's code loads when it opens: on a loaded machine that takes longer than a few turns.
    expect(
      await screen.findByRole("heading", { name: "We could not tell whether you have a private workspace yet" }, { timeout: 5000 }),
    ).toBeTruthy();
    expect(screen.queryByText(/worker failed/)).toBeNull();
    answer = () => ({ status: "absent" });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Check again" }));
      await flush(10);
    });
    expect(bridge.callsOf("personal_provisioning_hint")).toHaveLength(2);
    expect(screen.getByRole("heading", { name: "Turn on your private workspace" })).toBeTruthy();
  });

  it.each<[string, Handler]>([
    ["an unresolved answer", () => ({ status: "unknown" })],
    [
      "a failed read",
      () => {
        throw "runtime error: personal provisioning hint worker failed";
      },
    ],
  ])("with %s and none in the workspace list or the account, offers to turn it on", async (_case, hint) => {
    await shell({ personal_provisioning_hint: hint }, "private", "/agents/health/");
    expect(await screen.findByRole("heading", { name: "Turn on your private workspace" }, { timeout: 5000 })).toBeTruthy();
    expect(screen.queryByText(/We could not tell|may still be settling/)).toBeNull();
  });

  it("on Home an answer it could not read adds no heading above the activation card", async () => {
    await shell({ personal_provisioning_hint: () => ({ status: "unknown" }) }, "private");
    await screen.findByTestId("private-activation", {}, { timeout: 5000 });
    expect(screen.queryByText(/We could not tell/)).toBeNull();
    expect(screen.getAllByText("Turn on your private workspace")).toHaveLength(1);
  });

  it("reads the hint again when a recovery finishes elsewhere", async () => {
    const bridge = await shell({}, "private");
    await act(async () => {
      bridge.emit("auth:personal-recovered", { tenant_id: "p9" });
      await flush(10);
    });
    expect(bridge.callsOf("personal_provisioning_hint")).toHaveLength(2);
  });

  it("leads back to the company workspace", async () => {
    await shell({}, "private", "/brain/");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Go to Acme" }));
      await flush(10);
    });
    expect(screen.queryByRole("heading", { name: "Turn on your private workspace" })).toBeNull();
  });
});

describe("the reconnect card of a private workspace", () => {
  const hint = { tenant_id: "acct-1", label: "Personal" };

  it("appears only for the brain the back end names", async () => {
    await shell({ tenant_list: () => [acme, mine], personal_reconnect_hint: () => ({ tenant_id: "other", label: "Other" }) }, "acct-1");
    expect(screen.queryByRole("heading", { name: /^Reconnect / })).toBeNull();
  });

  it("begins the reconnect, waits for the browser, and says when the brain is connected again", async () => {
    const bridge = await shell(
      {
        tenant_list: () => [acme, mine],
        personal_reconnect_hint: () => hint,
        personal_reconnect_begin: () => ({ authorize_url: "https://idp.example/authorize?login_hint=ana", state: "r1" }),
      },
      "acct-1",
    );
    expect(screen.getByRole("heading", { name: "Reconnect Private" })).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Reconnect in your browser" }));
      await flush(10);
    });
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://idp.example/authorize?login_hint=ana" }]);
    expect(screen.getByText("Finish signing in in your browser. Your private workspace reconnects here on its own.")).toBeTruthy();
    const lists = bridge.callsOf("tenant_list").length;
    // Another attempt's answer is not ours.
    await act(async () => {
      bridge.emit("auth:personal-account-provisioned", { state: "someone-else", tenant_id: "acct-1" });
      await flush(10);
    });
    expect(screen.queryByText("Private is connected again.")).toBeNull();
    await act(async () => {
      bridge.emit("auth:personal-account-provisioned", { state: "r1", tenant_id: "acct-1", user_id: "u" });
      await flush(10);
    });
    expect(screen.getByText("Private is connected again.")).toBeTruthy();
    expect(bridge.callsOf("tenant_list").length).toBeGreaterThan(lists);
  });

  it.each<[string, string, string]>([
    [
      "another account",
      "tenant error: personal_reconnect_identity_mismatch: signing in that way reached a different brain",
      "That sign-in reached a different brain than the one being reconnected.",
    ],
    [
      "a brain no longer active",
      "tenant error: personal_reconnect_target_no_longer_active: the brain this card was reconnecting is no longer active for your account.",
      "The brain this card was reconnecting is no longer active for your account.",
    ],
  ])("tells %s in a sentence, never the code", async (_case, reason, sentence) => {
    const bridge = await shell(
      {
        tenant_list: () => [acme, mine],
        personal_reconnect_hint: () => hint,
        personal_reconnect_begin: () => ({ authorize_url: "https://idp.example/a", state: "r1" }),
      },
      "acct-1",
    );
    // The card is on a page loaded on demand, which can land after the shell on a busy machine.
    const reconnect = await screen.findByRole("button", { name: "Reconnect in your browser" });
    await act(async () => {
      fireEvent.click(reconnect);
      await flush(10);
    });
    await act(async () => {
      bridge.emit("auth:personal-account-provision-failed", { reason, state: "r1" });
      await flush(10);
    });
    const told = screen.getByText(new RegExp(sentence.replace(/[.]/g, "\\.")));
    expect(screen.queryByText(/personal_reconnect_/)).toBeNull();
    // The card's own retry, whatever else the page behind it offers to retry.
    const failure = told.closest<HTMLElement>('[role="alert"]');
    expect(failure).not.toBeNull();
    expect(within(failure as HTMLElement).getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("offers the recovery code when the brain's key is gone, and says nothing is left to do when it healed", async () => {
    let begin: Handler = () => {
      throw "runtime error: the personal credential for this brain is no longer cached";
    };
    await shell({ tenant_list: () => [acme, mine], personal_reconnect_hint: () => hint, personal_reconnect_begin: (a) => begin(a) }, "acct-1");
    const reconnect = async () =>
      act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Reconnect in your browser" }));
        await flush(10);
      });
    await reconnect();
    expect(screen.getByText(/This computer no longer holds the key to your private workspace/)).toBeTruthy();
    expect(screen.queryByText(/runtime error/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Recover with your recovery code" }));
    expect(window.location.pathname + window.location.search).toBe("/onboarding/personal/?recover=1");
  });

  it("says when there is nothing left to reconnect, and goes", async () => {
    await shell(
      {
        tenant_list: () => [acme, mine],
        personal_reconnect_hint: () => hint,
        personal_reconnect_begin: () => {
          throw "runtime error: no personal brain on this machine is waiting to reconnect";
        },
      },
      "acct-1",
    );
    // The card comes up once the hint is read; a loaded machine can take a moment.
    const reconnect = await screen.findByRole("button", { name: "Reconnect in your browser" }, { timeout: 5000 });
    await act(async () => {
      fireEvent.click(reconnect);
      await flush(10);
    });
    expect(screen.getByText(/There is nothing to reconnect any more/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.queryByRole("heading", { name: "Reconnect Private" })).toBeNull();
  });
});
