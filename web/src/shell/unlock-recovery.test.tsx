import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import type { TenantSummary } from "../lib/backend";
import { flush, installBridge, type Handler } from "../test/fake-bridge";
import { LaunchLockGate } from "./gates";
import { ScopeProvider } from "./scope";

const personal: TenantSummary = {
  tenant_id: "p1",
  label: "Me",
  created_at: "2025-01-01T00:00:00Z",
  is_active: true,
  purpose: null,
  is_default_personal: true,
  personal_access_mode: "credential",
  personal_account_email: null,
};

const facts = (enrolled: boolean | null) => () => ({
  tenant_id: "p1",
  fact_count: 0,
  chunk_count: 0,
  has_personal_recovery: true,
  personal_key_backup_confirmed: true,
  has_passkey_recovery: enrolled,
  inference_path_resolvable: null,
  corpus_at_floor: null,
});

async function mountGate(handlers: Record<string, Handler>) {
  const bridge = installBridge({
    tenant_list: () => [personal],
    biometric_unlock_available: () => false,
    tenant_personal_credential_probe: () => "attached",
    personal_passkey_recovery_available: () => true,
    tenant_fact_summary: facts(false),
    ...handlers,
  });
  render(
    <LocaleProvider>
      <ScopeProvider>
        <LaunchLockGate>
          <p>private page</p>
        </LaunchLockGate>
      </ScopeProvider>
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

describe("the unlock screen's ways back in", () => {
  it("always offers the recovery code", async () => {
    await mountGate({});
    const link = screen.getByRole("link", { name: "Lost access? Recover your brain" });
    expect(link.getAttribute("href")).toBe("/onboarding/personal/?recover=1");
  });

  it.each<[string, Record<string, Handler>, boolean]>([
    ["enrolled and available", { tenant_fact_summary: facts(true) }, true],
    ["not enrolled", { tenant_fact_summary: facts(false) }, false],
    ["enrollment unknown", { tenant_fact_summary: facts(null) }, false],
    ["enrolled but this build has no passkeys", { tenant_fact_summary: facts(true), personal_passkey_recovery_available: () => false }, false],
    [
      "facts unreadable",
      {
        tenant_fact_summary: () => {
          throw "runtime error: active tenant p1 has no token in keychain (was it deleted?)";
        },
      },
      false,
    ],
  ])("offers Touch ID recovery only when %s", async (_case, handlers, offered) => {
    await mountGate(handlers);
    expect(screen.queryByRole("button", { name: "Recover with Touch ID" }) !== null).toBe(offered);
    expect(screen.queryByText(/runtime error|keychain \(was/)).toBeNull();
  });

  it("unlocks with Touch ID recovery, and says so when it did not finish", async () => {
    let recover: Handler = () => {
      throw "tenant error: passkey assertion failed or was cancelled";
    };
    const bridge = await mountGate({ tenant_fact_summary: facts(true), personal_passkey_recovery_recover: (a) => recover(a) });
    const press = () =>
      act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Recover with Touch ID" }));
        await flush(10);
      });
    await press();
    expect(screen.getByText("Touch ID recovery did not finish. Try again, or use your recovery code.")).toBeTruthy();
    expect(screen.queryByText(/passkey assertion/)).toBeNull();
    recover = () => ({ unlocked: true });
    await press();
    expect(bridge.callsOf("personal_passkey_recovery_recover")).toEqual([{ tenantId: "p1" }, { tenantId: "p1" }]);
    expect(screen.getByText("private page")).toBeTruthy();
  });

  it("without the key on this computer, says no password can open it and offers no password", async () => {
    await mountGate({ tenant_personal_credential_probe: () => "absent" });
    expect(screen.getByText(/This computer does not hold the key to your private workspace/)).toBeTruthy();
    expect(screen.queryByLabelText("Your password")).toBeNull();
    expect(screen.getByRole("link", { name: "Lost access? Recover your brain" })).toBeTruthy();
  });

  it("with an unreadable keychain, says so and probes again on request", async () => {
    let probe: Handler = () => "unreadable";
    const bridge = await mountGate({ tenant_personal_credential_probe: (a) => probe(a) });
    expect(screen.getByText(/We could not read this computer's keychain/)).toBeTruthy();
    expect(screen.queryByLabelText("Your password")).toBeNull();
    probe = () => "attached";
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await flush(10);
    });
    expect(bridge.callsOf("tenant_personal_credential_probe")).toHaveLength(2);
    expect(screen.getByLabelText("Your password")).toBeTruthy();
  });
});
