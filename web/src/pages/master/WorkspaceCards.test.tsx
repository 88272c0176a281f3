import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { AuditLogEntry } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { formatDateTime } from "../../lib/format";
import type { Scope } from "../../shell/scope-model";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { WorkspaceCards } from "./WorkspaceCards";
import { activityKind } from "./workspace-summary";

const scopes: Scope[] = [
  { id: "master", name: "Master", type: "master", provisioned: true },
  { id: "acme", name: "Acme", type: "company", provisioned: true },
  { id: "me-p", name: "Me", type: "personal", provisioned: true, personalAccessMode: "credential" },
  { id: "private", name: "Private", type: "personal", provisioned: false },
];

const facts = (tenant: string, over: Record<string, unknown> = {}) => ({
  tenant_id: tenant,
  fact_count: 12,
  chunk_count: 340,
  has_personal_recovery: null,
  personal_key_backup_confirmed: null,
  has_passkey_recovery: null,
  inference_path_resolvable: null,
  corpus_at_floor: null,
  ...over,
});
const entry = (ts: string, operation: string, target_path: string, status = "ok"): AuditLogEntry => ({ ts, operation, target_path, status });
const adminSummary = (tenant: string, entries: AuditLogEntry[]) => ({
  tenant_id: tenant,
  authority: "admin",
  stats: null,
  recent_activity: { tenant_id: tenant, entries },
  facts: facts(tenant),
  brain_health: null,
  redactions: [],
});
const memberSummary = (tenant: string, over: Record<string, unknown> = {}) => ({
  tenant_id: tenant,
  authority: "member",
  stats: null,
  recent_activity: null,
  facts: facts(tenant),
  brain_health: null,
  redactions: ["stats", "recent_activity"],
  ...over,
});

async function mount(handlers: Record<string, Handler>, onOpen = vi.fn()) {
  const bridge = installBridge({ scopes_ensure_fresh: () => [], ...handlers });
  render(
    <LocaleProvider>
      <WorkspaceCards scopes={scopes} nameOf={(s) => s.name} onOpen={onOpen} />
    </LocaleProvider>,
  );
  await act(() => flush(30));
  return { bridge, onOpen };
}

const card = (id: string) => screen.getByTestId(`workspace-${id}`);

describe("the Master view's workspace cards", () => {
  it("sweeps the sign-ins before any card reads, then shows each real workspace's facts and activity in sentences", async () => {
    const { bridge } = await mount({
      scope_summary: (args) => {
        const { tenantId } = args as { tenantId: string };
        return tenantId === "acme"
          ? adminSummary("acme", [entry("2026-03-01T09:00:00Z", "audit.config.set", "/admin/v1/tenants/acme/audit-config"), entry("2026-03-02T10:30:00Z", "audit.pause", "/admin/v1/audit/pause/acme", "error")])
          : memberSummary("me-p");
      },
    });
    const order = bridge.calls.map((c) => c.cmd);
    expect(order[0]).toBe("scopes_ensure_fresh");
    // The Master view and the placeholder of a private workspace not set up are no workspaces to read.
    expect(bridge.callsOf("scope_summary")).toEqual([
      { tenantId: "acme", activityLimit: 5 },
      { tenantId: "me-p", activityLimit: 5 },
    ]);
    expect(within(card("acme")).getByTestId("workspace-facts").textContent).toBe("Its brain holds 12 facts and 340 passages.");
    const rows = [...within(card("acme")).getByTestId("workspace-activity").querySelectorAll("li")].map((li) => li.textContent);
    expect(rows).toEqual([
      `Audit recording was paused on ${formatDateTime("2026-03-02T10:30:00Z", "en")}, and it did not succeed.`,
      `The audit settings were changed on ${formatDateTime("2026-03-01T09:00:00Z", "en")}.`,
    ]);
    expect(card("acme").textContent).not.toMatch(/audit\.pause|\/admin|acme|2026-03/);
    expect(within(card("me-p")).getByText("Its recent activity is shown to the workspace's administrators.")).toBeTruthy();
  });

  it("says an empty brain and a quiet trail as such", async () => {
    await mount({ scope_summary: (args) => ({ ...adminSummary((args as { tenantId: string }).tenantId, []), facts: facts("acme", { fact_count: 0, chunk_count: 0 }) }) });
    expect(within(card("acme")).getByText("Nothing is stored in its brain yet.")).toBeTruthy();
    expect(within(card("acme")).getByText("Nothing happened here lately.")).toBeTruthy();
  });

  it("names a private workspace's missing recovery, its passkey and its health", async () => {
    await mount({
      scope_summary: (args) =>
        (args as { tenantId: string }).tenantId === "me-p"
          ? memberSummary("me-p", {
              facts: facts("me-p", { has_personal_recovery: true, personal_key_backup_confirmed: false, has_passkey_recovery: true }),
              brain_health: { state: "stale", last_updated_at: "2026-02-01T08:00:00Z" },
            })
          : memberSummary("acme", { facts: facts("acme", { has_personal_recovery: false }), brain_health: { state: "brand-new-state", last_updated_at: null } }),
    });
    const me = card("me-p");
    expect(within(me).getByText(/backup is not confirmed/)).toBeTruthy();
    expect(within(me).getByText("A passkey can unlock it.")).toBeTruthy();
    expect(within(me).getByText(`Its private workspace has not been updated since ${formatDateTime("2026-02-01T08:00:00Z", "en")}.`)).toBeTruthy();
    expect(within(card("acme")).getByText(/No recovery key is set up/)).toBeTruthy();
    expect(within(card("acme")).getByText("The state of its private workspace is not known.")).toBeTruthy();
  });

  it("refreshes a run-out sign-in before asking, and asks only when the refresh cannot help", async () => {
    let acmeReads = 0;
    const { bridge, onOpen } = await mount({
      scope_summary: (args) => {
        const { tenantId } = args as { tenantId: string };
        if (tenantId === "acme" && acmeReads++ === 0) throw "scope_access:v1:reconnect";
        if (tenantId === "me-p") throw "scope_access:v1:reconnect";
        return adminSummary("acme", []);
      },
      scope_ensure_fresh: (args) => {
        const { tenantId } = args as { tenantId: string };
        return { tenant_id: tenantId, outcome: tenantId === "acme" ? "refreshed" : "no_session", detail: null };
      },
    });
    expect(bridge.callsOf("scope_ensure_fresh")).toEqual([{ tenantId: "acme" }, { tenantId: "me-p" }]);
    expect(within(card("acme")).getByTestId("workspace-facts")).toBeTruthy();
    expect(within(card("me-p")).getByText("This workspace needs you to sign in again before it can be shown here.")).toBeTruthy();
    fireEvent.click(within(card("me-p")).getByRole("button", { name: "Open Me" }));
    expect(onOpen).toHaveBeenCalledWith("me-p");
    expect(card("me-p").textContent).not.toMatch(/scope_access/);
  });

  it("falls back to the standalone reads where the summary is not answered", async () => {
    const { bridge } = await mount({
      scope_summary: () => {
        throw "runtime error: runtime returned status 404";
      },
      tenant_fact_summary: (args) => facts((args as { tenantId: string }).tenantId, { fact_count: 1, chunk_count: 1 }),
      audit_log_recent: (args) => {
        const { tenantId } = args as { tenantId: string };
        if (tenantId === "me-p") throw "runtime error: admin access required for audit log";
        return { tenant_id: tenantId, entries: [entry("2026-03-01T09:00:00Z", "http.get", "/tenants/me")] };
      },
    });
    expect(bridge.callsOf("audit_log_recent")).toContainEqual({ tenantId: "acme", limit: 5 });
    expect(within(card("acme")).getByText("Its brain holds 1 fact and 1 passage.")).toBeTruthy();
    expect(within(card("acme")).getByText(`The workspace's details were read on ${formatDateTime("2026-03-01T09:00:00Z", "en")}.`)).toBeTruthy();
    expect(within(card("me-p")).getByText("Its recent activity is shown to the workspace's administrators.")).toBeTruthy();
  });

  it("says a workspace that cannot be read in a sentence, and reads it again on request", async () => {
    let down = true;
    const { bridge } = await mount({
      scopes_ensure_fresh: () => {
        throw "tenant error: index unreadable";
      },
      scope_summary: () => {
        throw "runtime error: runtime unreachable: connection refused";
      },
      tenant_fact_summary: (args) => {
        if (down) throw "runtime error: runtime unreachable: connection refused";
        return facts((args as { tenantId: string }).tenantId);
      },
      audit_log_recent: () => {
        throw "runtime error: runtime unreachable: connection refused";
      },
    });
    // A failed sweep still lets every card read.
    expect(bridge.callsOf("scope_summary").length).toBe(2);
    expect(within(card("acme")).getByText("This workspace could not be read just now. Check your connection and try again.")).toBeTruthy();
    expect(card("acme").textContent).not.toMatch(/runtime/);
    down = false;
    fireEvent.click(within(card("acme")).getByRole("button", { name: "Try again" }));
    await act(() => flush(30));
    expect(within(card("acme")).getByTestId("workspace-facts")).toBeTruthy();
  });

  it("tells a locked private workspace and an ended access apart", async () => {
    await mount({
      scope_summary: (args) => {
        throw (args as { tenantId: string }).tenantId === "acme" ? "personal_access:v1:access_ended" : "personal_access:v1:unlock";
      },
    });
    expect(within(card("acme")).getByText(/Your access to this workspace has ended/)).toBeTruthy();
    expect(within(card("acme")).queryByRole("button")).toBeNull();
    expect(within(card("me-p")).getByText(/is locked on this computer/)).toBeTruthy();
  });

  it("shows the sweep under way and no card read before it ends", async () => {
    let release!: () => void;
    const bridge = installBridge({
      scopes_ensure_fresh: () => new Promise((resolve) => (release = () => resolve([]))),
      scope_summary: (args) => adminSummary((args as { tenantId: string }).tenantId, []),
    });
    render(
      <LocaleProvider>
        <WorkspaceCards scopes={scopes} nameOf={(s) => s.name} onOpen={() => {}} />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    expect(screen.getByRole("status").textContent).toBe("Checking your sign-ins…");
    expect(bridge.callsOf("scope_summary")).toEqual([]);
    await act(async () => {
      release();
      await flush(30);
    });
    expect(bridge.callsOf("scope_summary").length).toBe(2);
  });

  it("has nothing to read without a signed-in workspace", async () => {
    installBridge({ scopes_ensure_fresh: () => [] });
    render(
      <LocaleProvider>
        <WorkspaceCards scopes={[scopes[3]]} nameOf={(s) => s.name} onOpen={() => {}} />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    expect(screen.getByText("No workspace is signed in on this computer yet.")).toBeTruthy();
  });
});

describe("the kind of a trail row", () => {
  it.each([
    ["audit.config.set", "/admin/v1/tenants/t/audit-config", "auditSettings"],
    ["audit.pause", "/admin/v1/audit/pause/t", "auditPaused"],
    ["audit.resume", "/admin/v1/audit/resume/t", "auditResumed"],
    ["memory.write.decision", "/memory", "memoryWrite"],
    ["http.post", "/retrieve/v1/query", "brainQuestion"],
    ["http.get", "/tenants/me", "workspaceRead"],
    ["http.get", "/byok", "read"],
    ["http.delete", "/byok/claude/accounts/x", "change"],
    ["something.new", "/x", "other"],
  ])("%s on %s is %s", (operation, path, kind) => {
    expect(activityKind(entry("2026-01-01T00:00:00Z", operation, path))).toBe(kind);
  });
});
