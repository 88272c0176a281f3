import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import type { TenantSummary } from "../lib/backend";
import { StorageKeys, writeStored } from "../lib/storage";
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

async function mountGate(handlers: Record<string, Handler>) {
  const bridge = installBridge({
    tenant_list: () => [personal],
    biometric_unlock_available: () => false,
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

async function typePassword(value: string) {
  await act(async () => {
    fireEvent.change(screen.getByLabelText("Your password"), { target: { value } });
  });
}

describe("the launch lock gate", () => {
  it("holds a private private workspace behind the unlock screen", async () => {
    await mountGate({});
    expect(screen.getByText("Welcome back")).toBeTruthy();
    expect(screen.getByText("Your private workspace is locked on this device. Only you can open it.")).toBeTruthy();
    expect(screen.queryByText("private page")).toBeNull();
  });

  it("cannot submit a password of 15 characters plus spaces; 16 characters unlock", async () => {
    const bridge = await mountGate({ tenant_personal_verify_credential: () => true });
    await typePassword(`${"a".repeat(15)}    `);
    const unlock = screen.getByRole("button", { name: "Unlock" }) as HTMLButtonElement;
    expect(unlock.disabled).toBe(true);
    await act(async () => {
      fireEvent.submit(unlock.closest("form")!);
      await flush();
    });
    expect(bridge.callsOf("tenant_personal_verify_credential")).toEqual([]);

    await typePassword("a".repeat(16));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
      await flush(10);
    });
    expect(bridge.callsOf("tenant_personal_verify_credential")).toEqual([{ tenantId: "p1", candidate: "a".repeat(16) }]);
    expect(screen.getByText("private page")).toBeTruthy();
  });

  it.each<[string, Handler, string]>([
    ["a wrong password", () => false, "That password does not match. Try again."],
    [
      "a failed check",
      () => {
        throw "runtime error: unreachable";
      },
      "We could not verify your password. Try again.",
    ],
  ])("says so for %s, and editing clears the message", async (_case, verify, message) => {
    await mountGate({ tenant_personal_verify_credential: verify });
    await typePassword("b".repeat(20));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
      await flush(10);
    });
    expect(screen.getByText(message)).toBeTruthy();
    expect(screen.queryByText("private page")).toBeNull();
    await typePassword("c".repeat(20));
    expect(screen.queryByText(message)).toBeNull();
  });

  it("offers biometrics when the device has them, and falls back to the password", async () => {
    const bridge = await mountGate({ biometric_unlock_available: () => true, unlock_biometric: () => false });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Unlock with Touch ID" }));
      await flush(10);
    });
    expect(bridge.callsOf("unlock_biometric")).toHaveLength(1);
    expect(screen.getByText("That did not work. Try again, or use your password.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Use your password instead" }));
    expect(screen.getByLabelText("Your password")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Back to Touch ID" })).toBeTruthy();
  });

  it("leads to the member's other workspace and stays open afterwards", async () => {
    const company = { ...personal, tenant_id: "acme", label: "Acme", is_default_personal: false, is_active: false, personal_access_mode: null };
    writeStored(StorageKeys.activeScopeId, "p1");
    const bridge = await mountGate({
      tenant_list: () => [personal, company],
      tenant_switch: () => company,
      tenant_personal_status: () => ({ provisioned: true, personal_scope_id: "p1" }),
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Go to your other workspaces" }));
      await flush(10);
    });
    expect(bridge.callsOf("tenant_switch")).toEqual([{ tenantId: "acme" }]);
    expect(screen.getByText("private page")).toBeTruthy();
  });
});
