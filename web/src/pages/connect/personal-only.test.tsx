import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import type { Scope } from "../../shell/scope-model";
import { flush, installBridge } from "../../test/fake-bridge";
import { personalPlace } from "./personal-only";
import { SuperhumanDocsSection } from "./SuperhumanDocs";
import { WhatsAppSection } from "./WhatsApp";

const personal: Scope = { id: "me-1", name: "Ana's space", type: "personal", provisioned: true };
const company: Scope = { id: "acme", name: "Acme", type: "company", provisioned: true };
const master: Scope = { id: "master", name: "All workspaces", type: "master", provisioned: true };
const placeholder: Scope = { id: "private", name: "Private", type: "personal", provisioned: false };

const scope = { current: company as Scope | null, scopes: [company, personal] as Scope[], setCurrent: vi.fn(async () => true) };
vi.mock("../../shell/scope", () => ({
  useScope: () => scope,
  useScopeName: () => (s: Scope) => s.name,
}));
vi.mock("../../bridge", async (real) => ({ ...(await real<typeof import("../../bridge")>()), inDesktopShell: () => true }));

describe("where a personal-only connection stands", () => {
  it.each([
    ["the private workspace is active", personal, [company, personal], { kind: "here", id: "me-1" }],
    ["a company workspace is active", company, [company, personal], { kind: "elsewhere", personal }],
    ["the all-workspaces view is active", master, [master, company, personal], { kind: "elsewhere", personal }],
    ["only the locked placeholder exists", placeholder, [company, placeholder], { kind: "elsewhere", personal: null }],
    ["nothing is there yet", null, [], { kind: "none" }],
  ])("%s", (_, current, scopes, expected) => {
    expect(personalPlace(current, scopes)).toEqual(expected);
  });
});

describe("the personal-only sections on Connect", () => {
  beforeEach(() => {
    scope.setCurrent.mockClear();
  });

  const mount = async (ui: React.ReactNode) => {
    const bridge = installBridge({
      mcp_superhuman_docs_status: () => null,
      whatsapp_status: () => ({ enabled: false, bridge: { kind: "stopped" }, tools: { kind: "stopped" }, link: null }),
    });
    render(<LocaleProvider>{ui}</LocaleProvider>);
    await act(() => flush(20));
    return bridge;
  };

  it.each([
    ["Superhuman Docs", <SuperhumanDocsSection />, "mcp_superhuman_docs_status"],
    ["WhatsApp", <WhatsAppSection />, "whatsapp_status"],
  ])("%s in a company workspace says where it lives, reads nothing and offers the switch", async (what, ui, status) => {
    scope.current = company;
    scope.scopes = [company, personal];
    const bridge = await mount(ui);
    expect(screen.getByText(`${what} connects in your private workspace only. Switch to it to connect or to see the connection.`)).toBeTruthy();
    expect(bridge.callsOf(status)).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Switch to Ana's space" }));
    expect(scope.setCurrent).toHaveBeenCalledWith("me-1");
  });

  it("without a private workspace, says there is none and offers no switch", async () => {
    scope.current = company;
    scope.scopes = [company, placeholder];
    await mount(<SuperhumanDocsSection />);
    expect(screen.getByText("Superhuman Docs connects in a private workspace, and this computer has none set up yet.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Switch to/ })).toBeNull();
  });

  it.each([
    [<SuperhumanDocsSection />, "mcp_superhuman_docs_status", [{ tenantId: "me-1" }]],
    [<WhatsAppSection />, "whatsapp_status", [undefined]],
  ])("in the private workspace reads that workspace's connection", async (ui, status, calls) => {
    scope.current = personal;
    scope.scopes = [company, personal];
    const bridge = await mount(ui);
    expect(bridge.callsOf(status)).toEqual(calls);
    expect(screen.queryByText(/connects in your private workspace only/)).toBeNull();
  });
});
