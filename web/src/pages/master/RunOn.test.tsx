import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { RunOn } from "./RunOn";

const workspaces = [
  { id: "acme", name: "Acme" },
  { id: "me-p", name: "Me" },
];
const account = (id: string, over: Record<string, unknown> = {}) => ({ id, label: `Account ${id}`, email: `${id}@example.com`, is_ambient: false, is_default: false, status: "linked", drift_notice: null, ...over });
const memberKey = (granted: string[], revision = 1) => ({
  id: "mk1",
  provider: "claude",
  label: "My key",
  key_masked: "sk-...9abc",
  created_at: "2026-01-01T00:00:00Z",
  last_used_at: null,
  granted_workspaces: granted,
  grant_schema_version: 1,
  grant_revision: revision,
  origin_workspace_id: "acme",
});

const base: Record<string, Handler> = {
  claude_code_engine_get: () => false,
  claude_code_engine_set: () => null,
  claude_accounts_list: () => [account("c1", { is_default: true }), account("amb", { is_ambient: true, status: "needs_login", email: null })],
  codex_accounts_list: () => [],
  byok_list: () => ({ providers: { openai: { accounts: [{ id: "k1", label: "Team key", key_masked: "sk-...1234", is_default: true, created_at: "2026-01-01T00:00:00Z", last_used_at: null }], default_account_id: "k1" } } }),
  inference_pool_governance: () => ({ policy: "default", allow_china_egress: false, allow_shared_keys: false, providers: [], allowed_providers: ["openai"] }),
  byok_principal_accounts_list: () => ({ accounts: [memberKey(["acme"])] }),
  byok_principal_account_grants_replace: (args) => memberKey((args as { workspaceIds: string[] }).workspaceIds, 2),
  byok_invalidate_resolver_cache: () => null,
};

async function mount(handlers: Record<string, Handler> = {}, tenantId: string | null = "acme") {
  const bridge = installBridge({ ...base, ...handlers });
  render(
    <LocaleProvider>
      <RunOn tenantId={tenantId} workspaces={workspaces} />
    </LocaleProvider>,
  );
  await act(() => flush(30));
  return bridge;
}

describe("Run on", () => {
  it("lists each program's linked accounts in order, the workspace's keys and the member's own keys", async () => {
    const bridge = await mount();
    expect(bridge.callsOf("claude_accounts_list")).toEqual([{ tenantId: "acme" }]);
    const claude = screen.getByTestId("run-on-claude-code");
    const rows = [...claude.querySelectorAll("li")].map((li) => li.textContent);
    expect(rows[0]).toContain("Account c1");
    expect(rows[0]).toContain("Tried first");
    expect(rows[1]).toContain("This computer's own login");
    // Claude's files showing no sign-in are not the program's word: not checked yet.
    expect(rows[1]).toContain("Not checked yet");
    expect(within(screen.getByTestId("run-on-codex")).getByText("No Codex account is linked on this computer.")).toBeTruthy();
    expect(screen.getByText("Keys of Acme, the workspace you act for here.")).toBeTruthy();
    expect(screen.getByText("Team key")).toBeTruthy();
    expect(screen.getByText("My key")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Link and order accounts in Connect" }).getAttribute("href")).toBe("/connect/");
  });

  it("says an e-mail is not known only on an account that is not signed in", async () => {
    await mount({
      claude_accounts_list: () => [
        account("signed", { email: null }),
        account("lapsed", { email: null, status: "needs_login" }),
        account("amb", { is_ambient: true, status: "needs_login", email: null }),
      ],
    });
    const rows = [...screen.getByTestId("run-on-claude-code").querySelectorAll("li")].map((li) => li.textContent ?? "");
    expect(rows.map((row) => row.includes("e-mail not known"))).toEqual([false, true, false]);
  });

  it("sets its own programs, the linked accounts and the AI keys apart as parts of the card", async () => {
    await mount();
    // The card's own parts; the own keys are a part of their own inside the keys.
    const parts = [...document.querySelectorAll("#master-run-on .card-part")].filter((part) => !part.parentElement?.closest(".card-part"));
    const headings = parts.map((part) => [...part.querySelectorAll(":scope > h3, :scope h4")].map((h) => h.textContent));
    expect(headings.length).toBe(3);
    expect(headings.slice(0, 2)).toEqual([["Your own programs"], ["Claude Code accounts", "Codex accounts"]]);
    expect(headings[2][0]).toBe("AI keys");
    expect(within(parts[2] as HTMLElement).getByText("Team key")).toBeTruthy();
  });

  it("changes where the member's key may be used and drops the router's cached keys after it", async () => {
    const bridge = await mount();
    fireEvent.click(screen.getByRole("checkbox", { name: /My key.*Me/ }));
    await act(() => flush(30));
    expect(bridge.callsOf("byok_principal_account_grants_replace")).toEqual([
      { tenantId: "acme", provider: "claude", accountId: "mk1", workspaceIds: ["acme", "me-p"], expectedRevision: 1 },
    ]);
    const order = bridge.calls.map((c) => c.cmd);
    expect(order.lastIndexOf("byok_invalidate_resolver_cache")).toBeGreaterThan(order.indexOf("byok_principal_account_grants_replace"));
  });

  it("switches sessions onto the member's own programs", async () => {
    const bridge = await mount();
    fireEvent.click(screen.getByRole("switch"));
    await act(() => flush(20));
    expect(bridge.callsOf("claude_code_engine_set")).toEqual([{ enabled: true }]);
    expect((screen.getByRole("switch") as HTMLInputElement).checked).toBe(true);
  });

  it("says in a sentence when a program's accounts cannot be read", async () => {
    await mount({
      codex_accounts_list: () => {
        throw "runtime error: codex home unreadable";
      },
    });
    expect(screen.getByText("The Codex accounts could not be read just now. Open Connect to look again.")).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/codex home unreadable/);
  });

  it("asks for a workspace before it lists accounts or keys", async () => {
    const bridge = await mount({}, null);
    expect(screen.getByText("Sign in to a workspace to see the accounts and keys your sessions run on.")).toBeTruthy();
    expect(bridge.callsOf("byok_list")).toEqual([]);
  });
});
