import { render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { TenantSummary } from "../lib/backend";
import { readStored, StorageKeys, writeStored } from "../lib/storage";
import { deferred, flush, installBridge } from "../test/fake-bridge";
import { ScopeProvider, useScope } from "./scope";
import { buildScopes, chooseCurrent, isPrivatePersonal, scopeDisplayName } from "./scope-model";

function tenant(id: string, extra: Partial<TenantSummary> = {}): TenantSummary {
  return {
    tenant_id: id,
    label: id.toUpperCase(),
    created_at: "2025-01-01T00:00:00Z",
    is_active: false,
    purpose: null,
    is_default_personal: false,
    personal_access_mode: null,
    personal_account_email: null,
    ...extra,
  };
}

describe("building the scopes", () => {
  it("one company and no personal tenant: the company and the Private placeholder, no Master", () => {
    const scopes = buildScopes([tenant("acme")], null);
    expect(scopes.map((s) => [s.id, s.type, s.provisioned])).toEqual([
      ["acme", "company", true],
      ["private", "personal", false],
    ]);
    expect(scopes[1].description).toBe("Your private workspace. Only you are in it.");
  });

  it("a company and a provisioned personal tenant: Master first, and it is the default", () => {
    const scopes = buildScopes([tenant("acme"), tenant("me", { is_default_personal: true, personal_access_mode: "credential" })], null);
    expect(scopes.map((s) => s.id)).toEqual(["master", "acme", "me"]);
    expect(chooseCurrent(scopes, null)?.id).toBe("master");
    expect(chooseCurrent(scopes, "acme")?.id).toBe("acme");
    expect(chooseCurrent(scopes, "gone")?.id).toBe("master");
  });

  it("types a writing tenant as a practice, and the personal status's tenant as personal", () => {
    const scopes = buildScopes([tenant("acme"), tenant("pen", { purpose: "writing" }), tenant("p1")], {
      provisioned: true,
      personal_scope_id: "p1",
    });
    expect(scopes.filter((s) => s.id !== "master").map((s) => [s.id, s.type])).toEqual([
      ["acme", "company"],
      ["pen", "practice"],
      ["p1", "personal"],
    ]);
    expect(scopes.some((s) => s.id === "private")).toBe(false);
  });

  it("a private workspace opened through a personal account is not locked", () => {
    const [account] = buildScopes([tenant("me", { is_default_personal: true, personal_access_mode: "account", personal_account_email: "me@home.example" })], null);
    const [credential] = buildScopes([tenant("me", { is_default_personal: true, personal_access_mode: "credential" })], null);
    expect(isPrivatePersonal(account)).toBe(false);
    expect(account.personalAccountEmail).toBe("me@home.example");
    expect(isPrivatePersonal(credential)).toBe(true);
  });
});

function Current() {
  const { current, setCurrent, scopesStatus } = useScope();
  return (
    <>
      <p data-testid="current">{current?.id ?? "-"}</p>
      <p data-testid="status">{scopesStatus}</p>
      <button type="button" onClick={() => void setCurrent("b")}>
        b
      </button>
      <button type="button" onClick={() => void setCurrent("c")}>
        c
      </button>
    </>
  );
}

describe("the name a workspace is shown under", () => {
  const personal = (label: string) => buildScopes([tenant("acme"), tenant("p1", { label, is_default_personal: true })], null)[2];
  it.each([
    ["the back end's own label", "My Brain", "Private", "Privado"],
    ["its other given label", "Personal brain", "Private", "Privado"],
    ["the label a personal account's sign-in gives it", "Personal", "Private", "Privado"],
    ["no label at all", "", "Private", "Privado"],
    ["a name the member chose", "Ana's notes", "Ana's notes", "Ana's notes"],
  ])("a private workspace with %s", (_, label, en, es) => {
    const scope = personal(label);
    expect(scope.type).toBe("personal");
    expect([scopeDisplayName(scope, "en"), scopeDisplayName(scope, "es")]).toEqual([en, es]);
  });

  it("keeps a company's label even when it reads like the private one's", () => {
    const [company] = buildScopes([tenant("acme", { label: "My Brain" })], null);
    expect(scopeDisplayName(company, "en")).toBe("My Brain");
  });
});

describe("the scope provider", () => {
  it("stores only the second of two quick switches", async () => {
    const switches: Record<string, ReturnType<typeof deferred<TenantSummary>>> = {};
    const bridge = installBridge({
      tenant_list: () => [tenant("a", { is_active: true }), tenant("b"), tenant("c")],
      tenant_personal_status: () => ({ provisioned: false, personal_scope_id: null }),
      tenant_switch: (args) => {
        const id = (args as { tenantId: string }).tenantId;
        switches[id] = deferred<TenantSummary>();
        return switches[id].promise;
      },
    });
    writeStored(StorageKeys.activeScopeId, "a");
    render(
      <ScopeProvider>
        <Current />
      </ScopeProvider>,
    );
    await act(() => flush(10));
    expect(screen.getByTestId("current").textContent).toBe("a");
    await act(async () => {
      screen.getByText("b").click();
      await flush();
    });
    expect(bridge.callsOf("tenant_switch")).toEqual([{ tenantId: "b" }]);
    await act(async () => {
      screen.getByText("c").click();
      await flush();
    });
    // The first switch answers after the second was asked for: it must not be stored.
    await act(async () => {
      switches.b.resolve(tenant("b"));
      await flush(10);
    });
    expect(readStored(StorageKeys.activeScopeId, "")).toBe("a");
    await act(async () => {
      switches.c.resolve(tenant("c"));
      await flush(10);
    });
    expect(bridge.callsOf("tenant_switch")).toEqual([{ tenantId: "b" }, { tenantId: "c" }]);
    expect(screen.getByTestId("current").textContent).toBe("c");
    expect(readStored(StorageKeys.activeScopeId, "")).toBe("c");
  });

  it("switches the back end once at start when its active tenant differs from the stored choice", async () => {
    const bridge = installBridge({
      tenant_list: () => [tenant("a", { is_active: true }), tenant("b")],
      tenant_personal_status: () => ({ provisioned: false, personal_scope_id: null }),
      tenant_switch: (args) => tenant((args as { tenantId: string }).tenantId),
    });
    writeStored(StorageKeys.activeScopeId, "b");
    render(
      <ScopeProvider>
        <Current />
      </ScopeProvider>,
    );
    await act(() => flush(20));
    expect(bridge.callsOf("tenant_switch")).toEqual([{ tenantId: "b" }]);
    expect(screen.getByTestId("current").textContent).toBe("b");
  });

  it("a failed tenant list leaves an empty list with the failed status", async () => {
    installBridge({
      tenant_list: () => {
        throw "tenant list failed";
      },
    });
    render(
      <ScopeProvider>
        <Current />
      </ScopeProvider>,
    );
    await act(() => flush(10));
    expect(screen.getByTestId("status").textContent).toBe("failed");
    expect(screen.getByTestId("current").textContent).toBe("-");
  });
});
