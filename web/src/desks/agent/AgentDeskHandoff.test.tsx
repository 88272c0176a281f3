import { fireEvent, render, screen, within } from "@testing-library/react";
import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import type { AgentRunRequest } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { AgentDesk, withAccount, type HandedTask } from "./AgentDesk";
import { agentDeskTexts } from "./texts";
import { NavigationGuardProvider } from "../../guard/navigation-guard";

const t = agentDeskTexts.en;
const done = { final_answer: "Reviewed.", steps_taken: 2, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null };
const account = (id: string, label: string, email: string | null = null) => ({ id, label, email, is_ambient: false, is_default: false, status: "ok", drift_notice: null });

/** The desk page's part: it keeps the account choice and hands tasks over. */
function Desk({ stored, handed, ended }: { stored: string | null; handed: HandedTask | null; ended: () => void }) {
  const [chosen, setChosen] = useState<string | null>(stored);
  return <AgentDesk deskSlug="sales" recallTenantId="acme" account={chosen} onAccount={setChosen} handed={handed} onRunEnded={ended} />;
}

async function mount(handlers: Record<string, Handler>, stored: string | null = null) {
  const bridge = installBridge({
    claude_code_engine_get: () => false,
    agent_operating_rules: () => ({ block: null, ruleCount: 0, totalRules: 0, bytes: 0, budgetBytes: 4096, oversizeBytes: null }),
    thread_worktree_ensure: () => null,
    claude_accounts_list: () => [account("work", "Work", "ana@acme.io"), account("home", "Home")],
    agent_run: () => done,
    ...handlers,
  });
  let endedRuns = 0;
  const view = (handed: HandedTask | null) => (
    <LocaleProvider>
      <NavigationGuardProvider>
        <Desk stored={stored} handed={handed} ended={() => (endedRuns += 1)} />
      </NavigationGuardProvider>
    </LocaleProvider>
  );
  const rendered = render(view(null));
  await act(() => flush(10));
  const hand = async (handed: HandedTask) => {
    rendered.rerender(view(handed));
    await act(() => flush(10));
  };
  return { bridge, hand, endedRuns: () => endedRuns };
}

const requests = (bridge: { callsOf(cmd: string): unknown[] }) => (bridge.callsOf("agent_run") as { req: AgentRunRequest }[]).map((c) => c.req);
const setFolder = (folder: string) => {
  if (!screen.queryByRole("textbox", { name: t.folder })) fireEvent.click(screen.getByRole("button", { name: "Type a path instead" }));
  fireEvent.change(screen.getByRole("textbox", { name: t.folder }), { target: { value: folder } });
};

describe("withAccount", () => {
  const base: AgentRunRequest = { run_id: "r", task: "x", workspace_root: "/w", policy: { write: "ask", exec: "off" } };
  it.each([
    [null, undefined, undefined],
    ["work", "claude-max", "work"],
  ])("an account of %s runs on %s with %s", (chosen, provider, id) => {
    const req = withAccount(base, chosen);
    expect([req.provider_override, req.account_id]).toEqual([provider, id]);
    expect(req.task).toBe("x");
  });
});

describe("the composer's account and a handed task", () => {
  it("offers the workspace's Claude accounts and runs on the one chosen", async () => {
    const { bridge } = await mount({});
    expect(bridge.callsOf("claude_accounts_list")).toEqual([{ tenantId: "acme" }]);
    const select = screen.getByRole("combobox", { name: t.account }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual([t.accountRouted, "Claude: Work (ana@acme.io)", "Claude: Home"]);
    fireEvent.change(select, { target: { value: "home" } });
    setFolder("/home/me/sales");
    fireEvent.change(screen.getByRole("textbox", { name: t.task }), { target: { value: "Plan the week" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: t.start }));
      await flush(10);
    });
    fireEvent.change(select, { target: { value: "" } });
    // A sent task stands in the thread; the composer is empty for the next one.
    expect((screen.getByRole("textbox", { name: t.task }) as HTMLTextAreaElement).value).toBe("");
    fireEvent.change(screen.getByRole("textbox", { name: t.task }), { target: { value: "Plan the week" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: t.start }));
      await flush(10);
    });
    expect(requests(bridge).map((r) => [r.provider_override, r.account_id])).toEqual([
      ["claude-max", "home"],
      [undefined, undefined],
    ]);
  });

  it("treats a stored account the workspace no longer lists as no choice", async () => {
    const { bridge, hand } = await mount({}, "gone");
    expect((screen.getByRole("combobox", { name: t.account }) as HTMLSelectElement).value).toBe("");
    setFolder("/home/me/sales");
    await hand({ id: "h1", task: "Review my last email with Ana Ruiz." });
    expect(requests(bridge).map((r) => r.provider_override)).toEqual([undefined]);
  });

  it("starts a handed task once, in the folder already set, and tells when the run has ended", async () => {
    const { bridge, hand, endedRuns } = await mount({}, "work");
    setFolder("/home/me/sales");
    const handed = { id: "h1", task: "Review my last email with Ana Ruiz." };
    await hand(handed);
    await hand({ ...handed });
    expect(requests(bridge).map((r) => [r.task, r.workspace_root, r.persona_slug, r.provider_override, r.account_id])).toEqual([
      [handed.task, "/home/me/sales", "sales", "claude-max", "work"],
    ]);
    expect(endedRuns()).toBe(1);
    // The handed task was sent: it stands in the thread as the turn's question, and the composer is empty again.
    expect((screen.getByRole("textbox", { name: t.task }) as HTMLTextAreaElement).value).toBe("");
    expect(within(screen.getByRole("article", { name: "Turn 1" })).getByText(handed.task)).toBeTruthy();
    await hand({ id: "h2", task: "Review my last email with Bo Lind." });
    expect(requests(bridge).map((r) => r.task)).toEqual([handed.task, "Review my last email with Bo Lind."]);
    expect(endedRuns()).toBe(2);
  });

  it("sends a hand-off's records in the run's context only while its task is sent unchanged", async () => {
    const { bridge, hand } = await mount({}, "work");
    await hand({ id: "h1", task: "Review my last email with Ana Ruiz.", context: "The contact Ana Ruiz (contact ana)." });
    setFolder("/home/me/sales");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: t.start }));
      await flush(10);
    });
    await hand({ id: "h2", task: "Review my last email with Bo Lind.", context: "The contact Bo Lind (contact bo)." });
    fireEvent.change(screen.getByRole("textbox", { name: t.task }), { target: { value: "Plan the week instead" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: t.start }));
      await flush(10);
    });
    expect(requests(bridge).map((r) => [r.task, r.context ?? null])).toEqual([
      ["Review my last email with Ana Ruiz.", "The contact Ana Ruiz (contact ana)."],
      ["Review my last email with Bo Lind.", "The contact Bo Lind (contact bo)."],
      ["Plan the week instead", null],
    ]);
  });

  it("fills a handed task in without a folder and asks for one instead of starting", async () => {
    const { bridge, hand } = await mount({});
    await hand({ id: "h1", task: "Review my last email with Ana Ruiz." });
    expect(bridge.callsOf("agent_run")).toEqual([]);
    expect((screen.getByRole("textbox", { name: t.task }) as HTMLTextAreaElement).value).toBe("Review my last email with Ana Ruiz.");
    expect(screen.getByText(t.handedNeedsFolder)).toBeTruthy();
    setFolder("/home/me/sales");
    expect(screen.queryByText(t.handedNeedsFolder)).toBeNull();
  });
});
