import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { Scope } from "../../shell/scope-model";
import { flush, installBridge } from "../../test/fake-bridge";
import { ActingWorkspace } from "./ActingWorkspace";
import { ConnectorRequestSection } from "./ConnectorRequest";
import { controlTenant, pickControlTenant } from "./workspaces";

const acme: Scope = { id: "acme", name: "Acme", type: "company", provisioned: true };
const beta: Scope = { id: "beta", name: "Beta", type: "company", provisioned: true };
const master: Scope = { id: "master", name: "All workspaces", type: "master", provisioned: true };
const placeholder: Scope = { id: "private", name: "Private", type: "personal", provisioned: false };
const WORKSPACES = [
  { id: "acme", name: "Acme" },
  { id: "beta", name: "Beta" },
];

const scope = {
  current: master as Scope | null,
  scopes: [master, acme, beta] as Scope[],
  isMaster: true,
  activeTenantId: null as string | null,
};
vi.mock("../../shell/scope", () => ({
  useScope: () => scope,
  useScopeName: () => (s: Scope) => s.name,
}));

describe("the workspace a page acts for", () => {
  it.each([
    ["a workspace is current", acme, "beta", null, "acme"],
    ["a workspace is current, whatever was picked elsewhere", beta, "acme", "acme", "beta"],
    ["the all-workspaces view with nothing chosen", master, null, null, null],
    ["the all-workspaces view, the back end acting for one", master, "beta", null, "beta"],
    ["the all-workspaces view, one picked on the page", master, "beta", "acme", "acme"],
    ["the all-workspaces view, a pick no longer listed", master, null, "gone", null],
    ["the all-workspaces view, the back end on one no longer listed", master, "gone", null, null],
    ["the set-up placeholder is current", placeholder, "acme", null, null],
    ["nothing is current", null, "acme", null, null],
  ])("%s", (_, current, active, picked, expected) => {
    expect(controlTenant(current, WORKSPACES, active, picked)).toBe(expected);
  });
});

describe("the all-workspaces view on a page that acts for one workspace", () => {
  afterEach(() => {
    act(() => pickControlTenant(null));
    scope.activeTenantId = null;
  });

  const mount = async () => {
    const bridge = installBridge({ connector_request_list: () => [] });
    render(
      <LocaleProvider>
        <ActingWorkspace />
        <ConnectorRequestSection />
      </LocaleProvider>,
    );
    await act(() => flush(20));
    return bridge;
  };

  it("asks for a workspace instead of acting on the first one, then acts on the one chosen", async () => {
    await mount();
    expect(screen.getByRole("status").textContent).toContain("Choose the workspace");
    expect(screen.getByText("Open a workspace to ask for a connector.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Act for"), { target: { value: "beta" } });
    await act(() => flush(20));
    expect(screen.getByText("This page works on Beta.")).toBeTruthy();
    expect(screen.queryByText("Open a workspace to ask for a connector.")).toBeNull();
  });

  it("names the workspace the back end acts for, with the choice of another", async () => {
    scope.activeTenantId = "acme";
    await mount();
    expect(screen.getByText("This page works on Acme.")).toBeTruthy();
    expect((screen.getByLabelText("Act for") as HTMLSelectElement).value).toBe("acme");
  });
});
