import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { AgentRunRequest } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { AgentDesk } from "./AgentDesk";
import { NavigationGuardProvider } from "../../guard/navigation-guard";

const done = { final_answer: "Done.", steps_taken: 1, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null };

async function mount(props: Partial<Parameters<typeof AgentDesk>[0]> = {}) {
  const bridge = installBridge({
    claude_code_engine_get: () => false,
    agent_operating_rules: () => ({ block: null, ruleCount: 0, totalRules: 0, bytes: 0, budgetBytes: 4096, oversizeBytes: null }),
    thread_worktree_ensure: () => null,
    agent_run: () => done,
  });
  const view = (over: Partial<Parameters<typeof AgentDesk>[0]>) => (
    <LocaleProvider>
      <NavigationGuardProvider>
        <AgentDesk deskSlug="research" recallTenantId={null} {...props} {...over} />
      </NavigationGuardProvider>
    </LocaleProvider>
  );
  const rendered = render(view({}));
  await act(() => flush(10));
  return { bridge, rerender: async (over: Partial<Parameters<typeof AgentDesk>[0]>) => { rendered.rerender(view(over)); await act(() => flush(10)); } };
}

const box = (name: string) => screen.getByRole("textbox", { name }) as HTMLTextAreaElement;
const requests = (bridge: { callsOf(cmd: string): unknown[] }) => (bridge.callsOf("agent_run") as { req: AgentRunRequest }[]).map((c) => c.req);

function typeFolder() {
  if (!screen.queryByRole("textbox", { name: "Folder the agent works in" })) fireEvent.click(screen.getByRole("button", { name: "Type a path instead" }));
  fireEvent.change(box("Folder the agent works in"), { target: { value: "/home/me/project" } });
}

async function start() {
  typeFolder();
  fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
  await act(() => flush(10));
}

describe("a desk's brief and context", () => {
  it("a desk with its own words sends them, read as the run starts", async () => {
    let reads = 0;
    const surfaceWords = async () => ({ brief: `Rules ${++reads}`, context: "- Deal pilot" });
    const { bridge } = await mount({ deskSlug: "sales", surfaceWords });
    expect(reads).toBe(0);
    fireEvent.change(box("Task"), { target: { value: "Which deal first?" } });
    await start();
    const [req] = requests(bridge);
    expect([req.task, req.brief, req.context]).toEqual(["Which deal first?", "Rules 1", "- Deal pilot"]);
  });

  it("every other desk sends null for both", async () => {
    const { bridge } = await mount();
    fireEvent.change(box("Task"), { target: { value: "Sum it up" } });
    await start();
    const [req] = requests(bridge);
    expect("brief" in req && "context" in req).toBe(true);
    expect([req.brief, req.context]).toEqual([null, null]);
  });
});

describe("a question handed over by link", () => {
  it("lands in the composer and waits for the member to start it", async () => {
    const { bridge, rerender } = await mount({ question: "When was the renewal signed?" });
    expect(box("Task").value).toBe("When was the renewal signed?");
    typeFolder();
    await act(() => flush(10));
    expect(requests(bridge)).toEqual([]);
    // A later question (the palette's ask row on the same desk) replaces the text; none keeps it.
    await rerender({ question: "Who signed it?" });
    expect(box("Task").value).toBe("Who signed it?");
    await rerender({ question: null });
    expect(box("Task").value).toBe("Who signed it?");
    fireEvent.click(screen.getByRole("button", { name: "Start the run" }));
    await act(() => flush(10));
    expect(requests(bridge).map((r) => r.task)).toEqual(["Who signed it?"]);
  });
});
