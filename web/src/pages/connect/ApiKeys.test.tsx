import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { PrincipalAccountSummary, StatusResponse } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { MemberKeys, WorkspaceKeys } from "./ApiKeys";

const governance = (allowed: string[]) => () => ({ policy: "default", allow_china_egress: false, allow_shared_keys: false, providers: [], allowed_providers: allowed });

/** A key service double: one workspace's accounts, masked as the runtime masks them. */
function keyService() {
  const accounts: { provider: string; id: string; label: string; key: string; is_default: boolean }[] = [];
  let next = 1;
  const handlers: Record<string, Handler> = {
    byok_list: (): StatusResponse => {
      const providers: StatusResponse["providers"] = {};
      for (const a of accounts) {
        const entry = (providers[a.provider] ??= { accounts: [], default_account_id: null });
        entry.accounts.push({ id: a.id, label: a.label, key_masked: `${a.key.slice(0, 3)}...${a.key.slice(-4)}`, is_default: a.is_default, created_at: "2026-01-01T00:00:00Z", last_used_at: null });
        if (a.is_default) entry.default_account_id = a.id;
      }
      return { providers };
    },
    byok_add_account: (args) => {
      const { payload } = args as { payload: { provider: string; label: string; api_key: string } };
      const first = !accounts.some((a) => a.provider === payload.provider);
      const account = { provider: payload.provider, id: `k${next++}`, label: payload.label, key: payload.api_key, is_default: first };
      accounts.push(account);
      return { account_id: account.id, label: account.label, key_masked: `${account.key.slice(0, 3)}...${account.key.slice(-4)}`, is_default: first };
    },
    byok_delete_account: (args) => {
      const { accountId } = args as { accountId: string };
      accounts.splice(accounts.findIndex((a) => a.id === accountId), 1);
      return null;
    },
    byok_set_default: (args) => {
      const { provider, accountId } = args as { provider: string; accountId: string };
      for (const a of accounts) if (a.provider === provider) a.is_default = a.id === accountId;
      return null;
    },
    byok_invalidate_resolver_cache: () => null,
  };
  return { accounts, handlers };
}

async function mount(ui: React.ReactNode, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{ui}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
}

const keyField = () => screen.getByLabelText("API key") as HTMLInputElement;
const order = (bridge: { calls: { cmd: string }[] }) => bridge.calls.map((c) => c.cmd).filter((c) => c !== "byok_list" && c !== "inference_pool_governance");

async function add(provider: string | null, label: string, key: string) {
  if (provider) fireEvent.change(screen.getByLabelText("Provider"), { target: { value: provider } });
  fireEvent.change(screen.getByLabelText("Name"), { target: { value: label } });
  fireEvent.change(keyField(), { target: { value: key } });
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Add key" }));
    await flush(20);
  });
}

describe("the key add form", () => {
  it("offers only the providers the pool allows, clears the key once stored, and drops the router's cached keys", async () => {
    const service = keyService();
    const bridge = await mount(<WorkspaceKeys tenantId="ws1" idPrefix="k" />, {
      ...service.handlers,
      inference_pool_governance: governance(["openai-api", "google-gemini-api", "claude-max"]),
    });
    const options = within(screen.getByLabelText("Provider")).getAllByRole("option").map((o) => (o as HTMLOptionElement).value);
    expect(options).toEqual(["openai", "gemini"]);

    const field = keyField();
    await add("gemini", " Team ", "AIzaSECRET-0123456789");
    expect(field.isConnected).toBe(true);
    expect(bridge.callsOf("byok_add_account")).toEqual([{ tenantId: "ws1", payload: { provider: "gemini", label: "Team", api_key: "AIzaSECRET-0123456789" } }]);
    expect(order(bridge)).toEqual(["byok_add_account", "byok_invalidate_resolver_cache"]);
    expect(keyField().value).toBe("");
    expect(screen.getByText("Added “Team” (AIz...6789).")).toBeTruthy();
    // The listing shows the masked form only; the plain key is nowhere on the page.
    expect(screen.getByText("AIz...6789")).toBeTruthy();
    expect(document.body.innerHTML).not.toContain("SECRET");
  });

  it("keeps the key in the field when the key service refuses it, and drops no cache", async () => {
    const service = keyService();
    const bridge = await mount(<WorkspaceKeys tenantId="ws1" idPrefix="k" />, {
      ...service.handlers,
      inference_pool_governance: governance(["openai-api"]),
      byok_add_account: () => {
        throw "tenant error: the key service refused the key";
      },
    });
    await add(null, "Team", "sk-bad");
    expect(keyField().value).toBe("sk-bad");
    expect(screen.getByText("tenant error: the key service refused the key")).toBeTruthy();
    expect(bridge.callsOf("byok_invalidate_resolver_cache")).toEqual([]);
  });

  it.each([
    ["", "sk-123", "Give the key a name."],
    ["Team", "   ", "Paste the key."],
  ])("refuses a blank field before sending anything (label %j)", async (label, key, text) => {
    const service = keyService();
    const bridge = await mount(<WorkspaceKeys tenantId="ws1" idPrefix="k" />, { ...service.handlers, inference_pool_governance: governance(["openai-api"]) });
    await add(null, label, key);
    expect(screen.getByText(text)).toBeTruthy();
    expect(bridge.callsOf("byok_add_account")).toEqual([]);
  });

  it.each([
    ["a build without the governance command: the key service's own list", undefined, ["claude", "openai", "gemini"], null],
    ["governance that cannot be read: no form at all", "tenant error: governance fetch failed", null, /could not be read/],
    ["governance allowing no key route", [] as string[], null, /does not accept keys/],
  ])("%s", async (_name, answer, offered, message) => {
    const service = keyService();
    const handlers: Record<string, Handler> = { ...service.handlers };
    if (Array.isArray(answer)) handlers.inference_pool_governance = governance(answer);
    else if (typeof answer === "string")
      handlers.inference_pool_governance = () => {
        throw answer;
      };
    await mount(<WorkspaceKeys tenantId="ws1" idPrefix="k" />, handlers);
    if (offered) {
      const options = within(screen.getByLabelText("Provider")).getAllByRole("option").map((o) => (o as HTMLOptionElement).value);
      expect(options).toEqual(offered);
    } else {
      expect(screen.queryByLabelText("API key")).toBeNull();
      expect(screen.getByText(message as RegExp)).toBeTruthy();
    }
  });
});

describe("the workspace's keys", () => {
  it("makes a key the default and deletes one after confirming, each followed by dropping the cached keys", async () => {
    const service = keyService();
    service.accounts.push(
      { provider: "openai", id: "k1", label: "First", key: "sk-first-000011112222", is_default: true },
      { provider: "openai", id: "k2", label: "Second", key: "sk-second-00003333", is_default: false },
    );
    const bridge = await mount(<WorkspaceKeys tenantId="ws1" idPrefix="k" />, { ...service.handlers, inference_pool_governance: governance(["openai-api"]) });
    const row = (label: string) => screen.getByText(label).closest("li") as HTMLElement;
    expect(within(row("First")).getByText("Default")).toBeTruthy();
    expect(within(row("First")).queryByRole("button", { name: "Make default" })).toBeNull();

    await act(async () => {
      fireEvent.click(within(row("Second")).getByRole("button", { name: "Make default" }));
      await flush(20);
    });
    expect(bridge.callsOf("byok_set_default")).toEqual([{ tenantId: "ws1", provider: "openai", accountId: "k2" }]);
    expect(within(row("Second")).getByText("Default")).toBeTruthy();

    await act(async () => {
      fireEvent.click(within(row("First")).getByRole("button", { name: "Delete" }));
      await flush(20);
    });
    expect(bridge.callsOf("byok_delete_account")).toEqual([]);
    expect(await answerConfirm("Delete")).toBe("Delete the OpenAI key “First”?");
    expect(bridge.callsOf("byok_delete_account")).toEqual([{ tenantId: "ws1", provider: "openai", accountId: "k1" }]);
    expect(screen.queryByText("First")).toBeNull();
    expect(order(bridge)).toEqual(["byok_set_default", "byok_invalidate_resolver_cache", "byok_delete_account", "byok_invalidate_resolver_cache"]);
  });
});

describe("the member's own keys", () => {
  const key = (granted: string[], revision: number): PrincipalAccountSummary => ({
    id: "m1",
    provider: "claude",
    label: "Mine",
    key_masked: "sk-...9999",
    created_at: "2026-01-01T00:00:00Z",
    last_used_at: null,
    granted_workspaces: granted,
    grant_schema_version: 1,
    grant_revision: revision,
    origin_workspace_id: "ws1",
  });

  it("stand apart from the workspace's keys above them, as a part of the card", async () => {
    await mount(<MemberKeys tenantId="ws1" workspaces={[{ id: "ws1", name: "Acme" }]} />, { byok_principal_accounts_list: () => ({ accounts: [key(["ws1"], 1)] }) });
    const part = screen.getByRole("heading", { name: "Your own keys" }).parentElement as HTMLElement;
    expect(part.classList.contains("card-part")).toBe(true);
    expect(within(part).getByText("Mine")).toBeTruthy();
  });

  it("grants a workspace with the revision last read, and reloads on a stale one", async () => {
    let stale = false;
    const bridge = await mount(
      <MemberKeys
        tenantId="ws1"
        workspaces={[
          { id: "ws1", name: "Acme" },
          { id: "ws2", name: "Beta" },
        ]}
      />,
      {
        byok_principal_accounts_list: () => ({ accounts: [stale ? key(["ws1", "ws2"], 9) : key(["ws1"], 3)] }),
        byok_invalidate_resolver_cache: () => null,
        byok_principal_account_grants_replace: (args) => {
          if (stale) throw "tenant error: runtime answered 409: grant revision is stale";
          const { workspaceIds, expectedRevision } = args as { workspaceIds: string[]; expectedRevision: number };
          return key(workspaceIds, expectedRevision + 1);
        },
      },
    );
    const box = (ws: string) => screen.getByRole("checkbox", { name: `Mine in ${ws}` }) as HTMLInputElement;
    expect([box("Acme").checked, box("Beta").checked]).toEqual([true, false]);
    await act(async () => {
      fireEvent.click(box("Beta"));
      await flush(20);
    });
    expect(bridge.callsOf("byok_principal_account_grants_replace")).toEqual([{ tenantId: "ws1", provider: "claude", accountId: "m1", workspaceIds: ["ws1", "ws2"], expectedRevision: 3 }]);
    expect(box("Beta").checked).toBe(true);
    expect(bridge.calls.map((c) => c.cmd).slice(-2)).toEqual(["byok_principal_account_grants_replace", "byok_invalidate_resolver_cache"]);

    stale = true;
    await act(async () => {
      fireEvent.click(box("Acme"));
      await flush(20);
    });
    expect(bridge.callsOf("byok_principal_account_grants_replace")[1]).toMatchObject({ workspaceIds: ["ws2"], expectedRevision: 4 });
    expect(screen.getByText(/changed elsewhere/)).toBeTruthy();
    expect([box("Acme").checked, box("Beta").checked]).toEqual([true, true]);
    expect(bridge.callsOf("byok_invalidate_resolver_cache")).toHaveLength(1);
  });
});
