import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { AdvancedSetupBody } from "./AdvancedSetup";

const can = (workspace: boolean, zoom: boolean, shared: boolean) => () => ({
  can_manage_workspace_oauth_apps: workspace,
  can_manage_zoom_webhook_infrastructure: zoom,
  can_manage_shared_oauth_apps: shared,
});

/** A runtime double that masks what it stores and never hands a secret back. */
function runtime(capability: Handler) {
  const secrets = new Map<string, string>();
  const apps = new Map<string, { id: string; secret: string }>();
  let refuse: string | null = null;
  const handlers: Record<string, Handler> = {
    connect_advanced_setup_capability: capability,
    webhook_secret_list: () =>
      ["zoom", "hubspot"].map((source) => ({ source, configured: secrets.has(source), secret_masked: secrets.has(source) ? "****" : null, updated_at: null, webhook_url: `https://hooks.example/${source}` })),
    webhook_secret_set: (a) => {
      if (refuse) throw refuse;
      const { source, secret } = a as { source: string; secret: string };
      secrets.set(source, secret);
      return null;
    },
    webhook_secret_delete: (a) => {
      secrets.delete((a as { source: string }).source);
      return null;
    },
    connector_oauth_app_list: (a) => {
      const { scope } = a as { scope: string };
      return ["google"].map((provider) => {
        const app = apps.get(`${scope}/${provider}`);
        return { provider, configured: !!app, resolved_from: app ? scope : "none", client_id_masked: app ? "cl…" : null, client_secret_masked: app ? "****" : null };
      });
    },
    connector_oauth_app_set: (a) => {
      if (refuse) throw refuse;
      const { scope, provider, clientId, clientSecret } = a as Record<string, string>;
      apps.set(`${scope}/${provider}`, { id: clientId, secret: clientSecret });
      return null;
    },
  };
  return { handlers, secrets, apps, refuse: (text: string | null) => void (refuse = text) };
}

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <AdvancedSetupBody tenantId="ws1" />
    </LocaleProvider>,
  );
  await act(() => flush(30));
  return bridge;
}

async function press(scope: ReturnType<typeof within>, name: string) {
  await act(async () => {
    fireEvent.click(scope.getByRole("button", { name }));
    await flush(30);
  });
}

describe("advanced set-up", () => {
  it.each([
    [can(false, false, false), [], "Your administrator manages the advanced set-up of this workspace."],
    [can(true, false, false), ["Webhook secrets", "This workspace's OAuth apps"], null],
    [can(false, true, false), ["Webhook secrets"], null],
    [can(false, false, true), ["Shared default OAuth apps"], null],
  ])("offers only what the capability grants (%#)", async (capability, headings, sentence) => {
    await mount(runtime(capability).handlers);
    expect(screen.queryAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual(headings);
    if (sentence) expect(screen.getByText(sentence)).toBeTruthy();
  });

  it("offers nothing when the capability cannot be read", async () => {
    const { handlers } = runtime(() => {
      throw "tenant error: malformed Connect capability: missing field";
    });
    await mount(handlers);
    expect(screen.getByText("Could not check what you may set up right now. Try again later.")).toBeTruthy();
    expect(screen.queryAllByRole("heading", { level: 3 })).toEqual([]);
  });

  it("sends a webhook secret as typed, empties the field after the set, keeps it after a refusal", async () => {
    const r = runtime(can(false, true, false));
    const bridge = await mount(r.handlers);
    // The row is drawn again after every change; look it up afresh each time.
    const zoom = () => within(document.querySelector('[data-source="zoom"]') as HTMLElement);
    const field = () => zoom().getByLabelText("New secret for Zoom") as HTMLInputElement;
    r.refuse("tenant error: runtime returned 403: forbidden");
    fireEvent.change(field(), { target: { value: " whsec 1 " } });
    await press(zoom(), "Set secret");
    expect(zoom().getByText(/^The service refused this request\./)).toBeTruthy();
    expect(field().value).toBe(" whsec 1 ");
    r.refuse(null);
    await press(zoom(), "Set secret");
    expect(bridge.callsOf("webhook_secret_set").at(-1)).toEqual({ tenantId: "ws1", source: "zoom", secret: " whsec 1 " });
    expect(field().value).toBe("");
    expect(zoom().getByText(/set \(\*\*\*\*\)/)).toBeTruthy();
    expect(document.body.textContent).not.toContain("whsec");
    expect(zoom().getByText("https://hooks.example/zoom")).toBeTruthy();
  });

  it("stores an OAuth app for the workspace and the shared scope, emptying both fields", async () => {
    const r = runtime(can(true, false, true));
    const bridge = await mount(r.handlers);
    const rows = document.querySelectorAll('[data-provider="google"]');
    expect(rows).toHaveLength(2);
    for (const row of rows) {
      const scope = within(row as HTMLElement);
      fireEvent.change(scope.getByLabelText("Client ID for Google"), { target: { value: "client-1" } });
      fireEvent.change(scope.getByLabelText("Client secret for Google"), { target: { value: "shh-secret" } });
      await press(scope, "Save app");
    }
    expect(bridge.callsOf("connector_oauth_app_set")).toEqual([
      { tenantId: "ws1", scope: "ws1", provider: "google", clientId: "client-1", clientSecret: "shh-secret" },
      { tenantId: "ws1", scope: "__default__", provider: "google", clientId: "client-1", clientSecret: "shh-secret" },
    ]);
    for (const input of document.querySelectorAll("input")) expect((input as HTMLInputElement).value).toBe("");
    expect(document.body.textContent).not.toContain("shh-secret");
  });
});
