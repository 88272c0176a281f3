import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import type { TenantSummary } from "../lib/backend";
import { STORAGE_PREFIX, StorageKeys, writeStored } from "../lib/storage";
import { RouterProvider } from "../routing/router";
import { deferred, flush, installBridge, type Handler } from "../test/fake-bridge";
import { AuthGate, LaunchLockGate } from "./gates";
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

describe("the sign-in check at start", () => {
  afterEach(() => {
    vi.useRealTimers();
    window.localStorage.clear();
  });

  it.each([
    ["en", "Checking whether you are signed in.", "This is taking longer than usual. The workspace's service is answering slowly; it is still on its way."],
    ["es", "Verificando si ya iniciaste sesión.", "Esto está tardando más de lo habitual. El servicio de tu espacio responde despacio; sigue en camino."],
  ] as const)("in %s says it is slow while the answer is late, and lets the shell in when it comes", async (language, checking, slow) => {
    vi.useFakeTimers();
    window.localStorage.setItem(STORAGE_PREFIX + StorageKeys.localePreference, JSON.stringify(language));
    const session = deferred<boolean>();
    installBridge({
      auth_any_usable_session: () => session.promise,
      client_update_status: () => ({ update_required: false, current_version: "1.0.0", min_version: null }),
      tenant_list: () => [personal],
      auth_current_user: () => null,
    });
    render(
      <LocaleProvider>
        <RouterProvider>
          <AuthGate>
            <p>the shell</p>
          </AuthGate>
        </RouterProvider>
      </LocaleProvider>,
    );
    await act(async () => {
      vi.advanceTimersByTime(3_000);
      await flush();
    });
    expect(document.querySelector(".gate-status")?.textContent).toBe(checking);
    expect(screen.queryByText(slow)).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(1_500);
      await flush();
    });
    expect(screen.getByRole("status").textContent).toBe(slow);
    await act(async () => {
      session.resolve(true);
      await flush(20);
    });
    expect(screen.getByText("the shell")).toBeTruthy();
    expect(screen.queryByText(slow)).toBeNull();
  });
});
