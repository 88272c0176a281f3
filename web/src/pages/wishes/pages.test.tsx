import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { deskOf, displayName } from "../../agents/roster";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { RouterProvider } from "../../routing/router";
import { Room, Watercooler } from "../WatercoolerPage";
import { WishDesk, WishDetail } from "../WishesPage";

const wish = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  tenant_id: "acme",
  author: "tenant:ana",
  raw_text: `Wish ${id}`,
  lane: null,
  status: "submitted",
  triage_metadata: null,
  destination: null,
  watercooler_room_id: null,
  build_id: null,
  catalog_item_id: null,
  created_at: "2026-12-01T10:00:00Z",
  updated_at: "2026-12-01T10:00:00Z",
  demand_count: 1,
  published_plan: null,
  ...over,
});

const message = (id: string, parent: string | null = null) => ({
  message_id: id,
  gathering_id: "the-watercooler",
  author_id: "user_a",
  author_kind: "member",
  body: `Body ${id}`,
  parent_id: parent,
  created_at: "t",
});

const page = (messages: unknown[]) => ({
  tenant_id: "acme",
  room_available: true,
  gathering_id: "the-watercooler",
  messages,
  next_before: null,
});

async function mount(node: React.ReactNode, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{node}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
}

afterEach(() => window.history.replaceState(null, "", "/"));

describe("wishes page", () => {
  it("opens the wish the address names, as the roadmap links it", async () => {
    window.history.replaceState(null, "", "/wishes/?wish=w-9");
    const bridge = await mount(<WishDesk tenantId="acme" />, { wish_list: () => [], wish_get: () => wish("w-9", { raw_text: "Nine" }) });
    expect(bridge.callsOf("wish_get")).toEqual([{ tenantId: "acme", wishId: "w-9" }]);
    expect(screen.getByText("Nine")).toBeTruthy();
  });

  it("lists newest first, counts a record it cannot show, and says a repeated filing was joined", async () => {
    window.history.replaceState(null, "", "/wishes/?compose=1");
    const bridge = await mount(<WishDesk tenantId="acme" />, {
      wish_list: () => [
        wish("w-1", { created_at: "2026-12-01T10:00:00Z" }),
        wish("w-2", { created_at: "2026-12-03T10:00:00Z" }),
        wish("w-3", { status: "archived" }),
      ],
      wish_submit: () => ({ wish: wish("w-1", { demand_count: 2 }) }),
    });
    const rows = screen.getByTestId("wish-list").querySelectorAll("li");
    expect([...rows].map((r) => r.dataset.testid)).toEqual(["wish-w-2", "wish-w-1"]);
    expect(screen.getByText("1 wish this version cannot show was left out.")).toBeTruthy();

    fireEvent.change(screen.getByTestId("wish-text"), { target: { value: "Wish w-1" } });
    fireEvent.click(screen.getByRole("button", { name: "File it" }));
    await act(() => flush(20));
    expect(bridge.callsOf("wish_submit")).toEqual([{ tenantId: "acme", rawText: "Wish w-1" }]);
    expect(screen.getByTestId("wish-notice").textContent).toBe("Someone already wished for this: your wish was joined to it.");
    expect(bridge.callsOf("wish_list")).toHaveLength(2);
  });

  it("keeps the filed notice only until the member moves on: opening a wish or writing another", async () => {
    window.history.replaceState(null, "", "/wishes/?compose=1");
    await mount(<WishDesk tenantId="acme" />, {
      wish_list: () => [wish("w-1")],
      wish_submit: () => ({ wish: wish("w-5") }),
      wish_get: () => wish("w-1", { raw_text: "The first wish" }),
    });
    const file = async (text: string) => {
      fireEvent.change(screen.getByTestId("wish-text"), { target: { value: text } });
      fireEvent.click(screen.getByRole("button", { name: "File it" }));
      await act(() => flush(20));
    };
    await file("Wish five");
    expect(screen.getByTestId("wish-notice").textContent).toBe("Your wish was filed.");
    fireEvent.click(within(screen.getByTestId("wish-w-1")).getByRole("button"));
    await act(() => flush(20));
    expect(screen.getByRole("heading", { level: 2, name: "The first wish" })).toBeTruthy();
    expect(screen.queryByTestId("wish-notice")).toBeNull();
    await file("Wish six");
    expect(screen.getByTestId("wish-notice")).toBeTruthy();
    fireEvent.change(screen.getByTestId("wish-text"), { target: { value: "Another" } });
    expect(screen.queryByTestId("wish-notice")).toBeNull();
  });

  it("shows a wish the runtime does not have as not found, never as no access", async () => {
    await mount(<WishDetail tenantId="acme" wishId="w-9" onClose={() => {}} />, {
      wish_get: () => {
        throw "runtime error: runtime returned 404";
      },
    });
    expect(screen.getByTestId("wish-not-found").textContent).toBe("This wish was not found.");
    expect(screen.queryByText(/access/)).toBeNull();
  });
});

describe("room", () => {
  it.each([
    ["/watercooler/?gathering=build-s1", "build-s1"],
    ["/watercooler/", "the-watercooler"],
  ])("%s opens the gathering %s first", async (address, gathering) => {
    window.history.replaceState(null, "", address);
    const bridge = await mount(
      <RouterProvider>
        <Watercooler scopeId="acme" />
      </RouterProvider>,
      {
        room_gatherings: () => ({ tenant_id: "acme", room_available: true, gatherings: [] }),
        room_list_messages: () => page([]),
        room_messages_since: () => page([]),
        room_presence: () => ({ tenant_id: "acme", room_available: true, present: [] }),
        room_presence_heartbeat: () => ({}),
      },
    );
    expect((bridge.callsOf("room_list_messages") as { gatheringId: string }[]).map((c) => c.gatheringId)).toEqual([gathering]);
  });

  it("names people from the roster and desks by persona, never by id, and the default gathering in the member's words", async () => {
    window.history.replaceState(null, "", "/watercooler/");
    await mount(
      <RouterProvider>
        <Watercooler scopeId="acme" />
      </RouterProvider>,
      {
        room_gatherings: () => ({ tenant_id: "acme", room_available: true, gatherings: [{ gathering_id: "the-watercooler", title: "The watercooler" }] }),
        room_list_messages: () => page([message("m1"), { ...message("m2"), author_id: "user_01GONE" }, { ...message("m3"), author_id: "orlu", author_kind: "agent" }]),
        room_messages_since: () => page([]),
        room_presence: () => ({ tenant_id: "acme", room_available: true, present: [{ actor_id: "user_a", actor_kind: "member", last_seen_at: "t" }] }),
        room_presence_heartbeat: () => ({}),
        team_members_list: () => [{ user_id: "user_a", role: "admin", status: "active", email: "ana@acme.io", name: "Ana Reyes", teammates: null }],
      },
    );
    await act(() => flush(20));
    const authors = ["m1", "m2", "m3"].map((id) => screen.getByTestId(`message-${id}`).querySelector("strong")?.textContent);
    expect(authors).toEqual(["Ana Reyes", "A teammate", displayName(deskOf("orlu")!)]);
    expect(screen.getByTestId("room-presence").textContent).toBe("Ana Reyes");
    expect(screen.getByRole("button", { name: "Watercooler" })).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/user_|The watercooler/);
  });

  it("marks the open gathering, moves the mark to the one chosen, and labels the decision field", async () => {
    window.history.replaceState(null, "", "/watercooler/");
    const bridge = await mount(
      <RouterProvider>
        <Watercooler scopeId="acme" />
      </RouterProvider>,
      {
        room_gatherings: () => ({
          tenant_id: "acme",
          room_available: true,
          gatherings: [{ gathering_id: "the-watercooler", title: "The watercooler" }, { gathering_id: "build-s1", title: "Build session" }],
        }),
        room_list_messages: () => page([]),
        room_messages_since: () => page([]),
        room_presence: () => ({ tenant_id: "acme", room_available: true, present: [] }),
        room_presence_heartbeat: () => ({}),
      },
    );
    await act(() => flush(20));
    const current = () => screen.getAllByRole("button").filter((b) => b.getAttribute("aria-current") === "true").map((b) => b.textContent);
    expect(current()).toEqual(["Watercooler"]);
    fireEvent.click(screen.getByRole("button", { name: "Build session" }));
    await act(() => flush(20));
    expect(current()).toEqual(["Build session"]);
    expect((bridge.callsOf("room_list_messages") as { gatheringId: string }[]).map((c) => c.gatheringId)).toEqual(["the-watercooler", "build-s1"]);
    // The decision's words are a labelled field, not text run into its input.
    expect(screen.getByLabelText("Decision")).toBe(screen.getByTestId("room-decision"));
    expect(screen.getByTestId("room-decision").closest("label")).toBeNull();
  });

  it("puts replies under their parent and never re-sends a post whose answer was lost", async () => {
    const bridge = await mount(<Room scopeId="acme" gatheringId="the-watercooler" />, {
      room_list_messages: () => page([message("m1"), message("m2", "m1")]),
      room_messages_since: () => page([]),
      room_post_message: () => {
        throw "delivery_unknown: runtime response read failed after 2xx: connection reset";
      },
      room_becomes_brain: () => ({}),
    });
    expect(screen.getByTestId("message-m1").querySelector('[data-testid="message-m2"]')).toBeTruthy();

    fireEvent.change(screen.getByTestId("room-text"), { target: { value: "Hello" } });
    fireEvent.click(screen.getByRole("button", { name: "Post" }));
    await act(() => flush(20));
    expect(bridge.callsOf("room_post_message")).toHaveLength(1);
    expect(screen.getByText(/may have arrived/)).toBeTruthy();
    expect(bridge.callsOf("room_list_messages").length).toBeGreaterThanOrEqual(2);
  });

  it("reuses the decision's key on a retry and says when it was already saved", async () => {
    let attempt = 0;
    const bridge = await mount(<Room scopeId="acme" gatheringId="the-watercooler" />, {
      room_list_messages: () => page([]),
      room_messages_since: () => page([]),
      room_becomes_brain: () => {
        attempt += 1;
        if (attempt === 1) throw "delivery_unknown: runtime response parse failed after 2xx: EOF";
        return { tenant_id: "acme", gathering_id: "the-watercooler", written: true, created: false, sha8: "abcd1234", recap_message_id: null };
      },
    });
    fireEvent.change(screen.getByTestId("room-decision"), { target: { value: "Ship on Friday" } });
    const save = screen.getByRole("button", { name: "Save decision to the brain" });
    fireEvent.click(save);
    await act(() => flush(20));
    fireEvent.click(save);
    await act(() => flush(20));
    const keys = bridge.callsOf("room_becomes_brain").map((a) => (a as { idempotencyKey: string }).idempotencyKey);
    expect(keys).toHaveLength(2);
    expect(keys[0]).toBe(keys[1]);
    expect(screen.getByTestId("room-decision-outcome").textContent).toBe("Already saved.");
  });
});

const verdict = (over: Record<string, unknown> = {}) => ({
  wish: null,
  lane: null,
  signal_subroute: null,
  routed_to: null,
  confidence: 0.4,
  reason_code: "low_confidence",
  needs_disambiguation: true,
  published_plan: null,
  already_available: null,
  ...over,
});

describe("triage", () => {
  it("sends the model's proposal, asks which lane on a disambiguation and sends the choice at full confidence", async () => {
    const plan = { plan_id: "p-1", title: "Fix calendar sync", public_plan_block: "We retry each hour.", surface: null, difficulty: "odd" };
    const answers = [
      verdict(),
      verdict({
        wish: wish("w-1", { status: "triaged", lane: "signal" }),
        lane: "signal",
        signal_subroute: "bug",
        routed_to: "core",
        confidence: 1,
        reason_code: "accepted",
        needs_disambiguation: false,
        published_plan: plan,
      }),
    ];
    let changed = 0;
    const bridge = await mount(<WishDetail tenantId="acme" wishId="w-1" onClose={() => {}} onChanged={() => (changed += 1)} />, {
      wish_get: () => wish("w-1", { raw_text: "Calendar sync stopped" }),
      router_invoke: () => ({ text: 'Here you go: {"lane":"signal","confidence":0.4} -- my reasoning: flaky', provider: "p", model_used: "m", latency_ms: 1, used_fallback: false }),
      wish_triage: () => answers.shift(),
    });
    fireEvent.click(screen.getByRole("button", { name: "Triage this wish" }));
    await act(() => flush(20));
    const [invoke] = bridge.callsOf("router_invoke") as [{ req: { tenant_id: string; category: string; user: string } }];
    expect(invoke.req).toMatchObject({ tenant_id: "acme", category: "cheap-and-fast", user: "Calendar sync stopped" });
    expect(screen.getByTestId("triage-reason").textContent).toBe("The proposal was not sure enough to route this wish.");
    expect(screen.queryByText(/reasoning|flaky/)).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Something is broken" }));
    await act(() => flush(20));
    expect(bridge.callsOf("wish_triage")).toEqual([
      { tenantId: "acme", wishId: "w-1", classification: { lane: "signal", confidence: 0.4, signal_subroute: null } },
      { tenantId: "acme", wishId: "w-1", classification: { lane: "signal", confidence: 1, signal_subroute: "bug" } },
    ]);
    expect(screen.getByTestId("triage-reason").textContent).toBe("The triage was accepted. It is now in the Signal lane.");
    expect(screen.getByTestId("triage-plan").textContent).toBe("A fix is already planned: Fix calendar syncWe retry each hour.");
    expect(screen.queryByTestId("triage-choices")).toBeNull();
    expect(changed).toBe(1);
  });

  it("sends nothing when the model's answer holds no proposal, and words an unknown reason in its own terms", async () => {
    const replies = [{ text: "It is a build, I think." }, { text: '{"lane":"build","confidence":0.9}' }];
    const bridge = await mount(<WishDetail tenantId="acme" wishId="w-1" onClose={() => {}} />, {
      wish_get: () => wish("w-1"),
      router_invoke: () => ({ provider: "p", model_used: "m", latency_ms: 1, used_fallback: false, ...replies.shift() }),
      wish_triage: () => verdict({ reason_code: "quota_exhausted" }),
    });
    fireEvent.click(screen.getByRole("button", { name: "Triage this wish" }));
    await act(() => flush(20));
    expect(screen.getByRole("alert").textContent).toBe("Your model's answer held no lane this page can read, so nothing was sent.");
    expect(bridge.callsOf("wish_triage")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Triage this wish" }));
    await act(() => flush(20));
    expect(screen.getByTestId("triage-reason").textContent).toBe("The triage gave a reason this version cannot put into words.");
    expect(screen.queryByText(/quota/)).toBeNull();
  });

  it("tells a member who may not triage so, instead of the bare refusal", async () => {
    await mount(<WishDetail tenantId="acme" wishId="w-1" onClose={() => {}} />, {
      wish_get: () => wish("w-1"),
      router_invoke: () => ({ text: '{"lane":"build","confidence":0.9}', provider: "p", model_used: "m", latency_ms: 1, used_fallback: false }),
      wish_triage: () => {
        throw "runtime error: runtime returned 403";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Triage this wish" }));
    await act(() => flush(20));
    expect(screen.getByRole("alert").textContent).toBe("Only the workspace's administrators can do this.");
  });
});

describe("build this", () => {
  it("says a wished-for connector already exists, then builds on the primary desk and records the run on the wish", async () => {
    const run = deferred<unknown>();
    const bridge = await mount(<WishDetail tenantId="acme" wishId="w-1" onClose={() => {}} />, {
      wish_get: () => wish("w-1", { raw_text: "Connect Notion" }),
      router_invoke: () => ({ text: '{"lane":"build","confidence":0.9}', provider: "p", model_used: "m", latency_ms: 1, used_fallback: false }),
      wish_triage: () =>
        verdict({
          wish: wish("w-1", { raw_text: "Connect Notion", status: "triaged", lane: "build" }),
          lane: "build",
          routed_to: "marketplace",
          confidence: 0.9,
          reason_code: "accepted",
          needs_disambiguation: false,
          already_available: { source_slug: "notion", display_name: "Notion" },
        }),
      agent_run: () => run.promise,
      wish_build_outcome: () => wish("w-1", { raw_text: "Connect Notion", status: "resolved", lane: "build", build_id: "b" }),
    });
    expect(screen.queryByRole("button", { name: "Build this" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Triage this wish" }));
    await act(() => flush(20));
    const hint = screen.getByTestId("triage-available");
    expect(hint.textContent).toBe("Notion already exists: connect it instead of building it. Open Connect");
    expect(hint.querySelector("a")?.getAttribute("href")).toBe("/connect/");

    fireEvent.click(screen.getByRole("button", { name: "Build this" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Folder the build works in" }), { target: { value: " /home/me/p " } });
    fireEvent.click(screen.getByRole("button", { name: "Start the build" }));
    await act(() => flush(10));
    const [{ req }] = bridge.callsOf("agent_run") as [{ req: { run_id: string; persona_slug: string; workspace_root: string } }];
    expect(req).toMatchObject({ persona_slug: "orlu", workspace_root: "/home/me/p" });
    expect(bridge.callsOf("wish_build_outcome")).toHaveLength(0);

    // Another run's step is not this build's.
    act(() => {
      bridge.emit("agent://step", { run_id: "other", step: { type: "routed", model: "elsewhere", provider: "x" } });
      bridge.emit("agent://step", { run_id: req.run_id, step: { type: "routed", model: "claude-sonnet", provider: "anthropic" } });
    });
    expect(screen.getByRole("list", { name: "Steps" }).textContent).toContain("claude-sonnet");
    run.resolve({ final_answer: "Built.", steps_taken: 5, stop_reason: "completed", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null });
    await act(() => flush(20));
    const [sent] = bridge.callsOf("wish_build_outcome") as [{ tenantId: string; wishId: string; outcome: Record<string, unknown> }];
    expect(sent).toMatchObject({ tenantId: "acme", wishId: "w-1" });
    expect(sent.outcome).toMatchObject({ build_id: req.run_id, ok: true, stop_reason: "completed", actual_steps: 5, model: "claude-sonnet", effort: "auto", account_id: null });
    expect(Date.parse(sent.outcome.finished_at as string)).toBeGreaterThanOrEqual(Date.parse(sent.outcome.started_at as string));
    expect(screen.getByTestId("build-recorded").textContent).toBe("The build ended after 5 steps and was recorded on the wish.");
  });

  it("records nothing for a run that never started, and offers to record a lost outcome again", async () => {
    const runs = [
      () => {
        throw "runtime error: folder not allowed";
      },
      () => ({ final_answer: null, steps_taken: 2, stop_reason: "cancelled", stop_detail: null, grounded_tenant_id: null, used_fallback: false, native: null }),
    ];
    const saves = [
      () => {
        throw "runtime error: runtime returned 503";
      },
      () => wish("w-1", { lane: "build" }),
    ];
    const bridge = await mount(<WishDetail tenantId="acme" wishId="w-1" onClose={() => {}} />, {
      wish_get: () => wish("w-1", { status: "triaged", lane: "build" }),
      agent_run: () => runs.shift()!(),
      wish_build_outcome: () => saves.shift()!(),
    });
    expect(screen.queryByTestId("wish-triage")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Build this" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Folder the build works in" }), { target: { value: "/p" } });
    fireEvent.click(screen.getByRole("button", { name: "Start the build" }));
    await act(() => flush(20));
    expect(screen.getByRole("alert").textContent).toBe("The build did not start. Folder not allowed.");
    expect(bridge.callsOf("wish_build_outcome")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Start the build" }));
    await act(() => flush(20));
    expect(screen.getByRole("alert").textContent).toBe("The build ended but was not recorded on the wish: runtime error: runtime returned 503");
    fireEvent.click(screen.getByRole("button", { name: "Record it again" }));
    await act(() => flush(20));
    const sent = bridge.callsOf("wish_build_outcome") as { outcome: unknown }[];
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
    expect((sent[0].outcome as { ok: boolean; stop_reason: string })).toMatchObject({ ok: false, stop_reason: "cancelled" });
    expect(screen.getByTestId("build-recorded").textContent).toBe("The build ended after 2 steps and was recorded on the wish.");
  });
});
