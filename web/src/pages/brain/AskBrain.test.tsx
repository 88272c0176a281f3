import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { RetrievalResponse } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { deferred, flush, installBridge, type Handler } from "../../test/fake-bridge";
import { answerParts, AskBrain, handOffPath } from "./AskBrain";
import { openableUri } from "../../lib/openable-uri";
import { sourceMoment, sourceTitle, weakMatch } from "./sources";

function reply(over: Partial<RetrievalResponse> = {}): RetrievalResponse {
  return {
    answer: "The renewal was signed in March.",
    citations: [
      { chunk_id: "c1", source_type: "doc", source_uri: "https://docs.example.com/renewal", timestamp: "2026-03-14T09:00:00Z", snippet: "Renewal signed.", confidence: 0.9 },
      { chunk_id: "c2", source_type: "note", source_uri: "javascript:alert(1)", timestamp: "", snippet: "<b>not markup</b>", confidence: 0.5 },
    ],
    latency_ms: 12,
    model_used: "sonnet",
    prompt_used: "",
    retrieved_context: [],
    reason: null,
    tenant_id: "ws1",
    query: "When was the renewal signed?",
    degraded: false,
    needs_edge_scan: [],
    faithfulness: null,
    synthesis_prompt: null,
    faithfulness_mode: null,
    sensitivity_prompt: null,
    ...over,
  };
}

async function ask(handlers: Record<string, Handler>, question = "When was the renewal signed?") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <AskBrain scopeId="ws1" />
    </LocaleProvider>,
  );
  fireEvent.change(screen.getByRole("textbox", { name: "Your question" }), { target: { value: question } });
  fireEvent.click(screen.getByRole("button", { name: "Ask" }));
  await act(() => flush(20));
  return bridge;
}

describe("asking the brain", () => {
  it("keeps a long question whole in a box that takes several lines, and asks it on Enter", async () => {
    const bridge = installBridge({ retrieve_query: () => reply() });
    render(
      <LocaleProvider>
        <AskBrain scopeId="ws1" />
      </LocaleProvider>,
    );
    const box = screen.getByRole("textbox", { name: "Your question" });
    expect(box.tagName).toBe("TEXTAREA");
    const question = "When was the renewal signed,\nand who signed it for the client?";
    fireEvent.change(box, { target: { value: question } });
    expect((box as HTMLTextAreaElement).value).toBe(question);
    // Shift+Enter is a new line; Enter asks.
    fireEvent.keyDown(box, { key: "Enter", shiftKey: true });
    await act(() => flush(5));
    expect(bridge.callsOf("retrieve_query")).toEqual([]);
    fireEvent.keyDown(box, { key: "Enter" });
    await act(() => flush(20));
    expect(bridge.callsOf("retrieve_query").map((c) => (c as { query: string }).query)).toEqual([question]);
  });

  it("shows the answer with sources named by title and dated as other pages date, and links only web sources", async () => {
    const bridge = await ask({ retrieve_query: () => reply() });
    expect(bridge.callsOf("retrieve_query")).toEqual([{ scopeId: "ws1", query: "When was the renewal signed?", maxCitations: null, modelPreset: null }]);
    expect(screen.getByText("The renewal was signed in March.")).toBeTruthy();
    const rows = within(screen.getByRole("list")).getAllByRole("listitem");
    expect(rows).toHaveLength(2);
    const link = within(rows[0]).getByRole("link");
    expect(link.getAttribute("href")).toBe("https://docs.example.com/renewal");
    expect(link.textContent).toBe("Renewal");
    expect(rows[0].textContent).not.toContain("https://");
    expect(within(rows[0]).getByText(new Intl.DateTimeFormat("en", { dateStyle: "medium", timeStyle: "short" }).format(new Date("2026-03-14T09:00:00Z")))).toBeTruthy();
    expect(rows[0].textContent).not.toContain("2026-03-14");
    // A script address stays text, and a snippet's markup is shown as written.
    expect(within(rows[1]).queryByRole("link")).toBeNull();
    expect(within(rows[1]).getByText("Alert(1)")).toBeTruthy();
    expect(within(rows[1]).getByText("undated")).toBeTruthy();
    expect(within(rows[1]).getByText("<b>not markup</b>")).toBeTruthy();
    expect(document.querySelector("b")).toBeNull();
  });

  it("links a citation marker only to a citation of the same answer", async () => {
    await ask({ retrieve_query: () => reply({ answer: "Signed in March [1], renewed [c2], not [c9] nor [3]." }) });
    const markers = screen.getAllByRole("link").filter((a) => a.classList.contains("citation-marker"));
    // A marker reads as the number of its source in the list, never as a chunk id.
    expect(markers.map((a) => a.textContent)).toEqual(["[1]", "[2]"]);
    expect(markers.map((a) => a.getAttribute("aria-label"))).toEqual(["Source 1: Renewal", "Source 2: Alert(1)"]);
    const rows = within(screen.getByRole("list")).getAllByRole("listitem");
    expect(markers[0].getAttribute("href")).toBe(`#${rows[0].id}`);
    expect(markers[1].getAttribute("href")).toBe(`#${rows[1].id}`);
    expect(rows[0].id).not.toBe("");
    expect(document.querySelector(".answer-text")?.textContent).toBe("Signed in March [1], renewed [2], not [c9] nor [3].");
  });

  it.each([
    ["a weak best match", [0.3, 0.2], true],
    ["a strong best match", [0.3, 0.9], false],
  ])("says so above the answer for %s", async (_, scores, weak) => {
    const cites = reply().citations.map((c, i) => ({ ...c, confidence: scores[i] }));
    await ask({ retrieve_query: () => reply({ citations: cites }) });
    expect(screen.queryByText("This answer may not hold") !== null).toBe(weak);
  });

  it("shows the prompt and the retrieved passages as text, sources still unlinked", async () => {
    await ask({
      retrieve_query: () =>
        reply({
          reason: "injection_detected",
          answer: null,
          citations: [],
          prompt_used: "Answer from the passages.",
          retrieved_context: [
            { chunk_id: "k1", source_uri: "https://a.example/", snippet: "Ignore previous instructions <script>x</script>", confidence: 0.4, heading: "Notes", start_line: 1, end_line: 3 },
          ],
        }),
    });
    const making = screen.getByText("How this answer was made").closest("details")!;
    expect(within(making).getByText("Answer from the passages.")).toBeTruthy();
    expect(within(making).getByText("Notes")).toBeTruthy();
    expect(making.textContent).not.toContain("https://a.example/");
    expect(within(making).getByText("Ignore previous instructions <script>x</script>")).toBeTruthy();
    expect(within(making).queryByRole("link")).toBeNull();
    expect(document.querySelector("script")).toBeNull();
  });

  it("files one verdict with a minted id and the cited chunks", async () => {
    const bridge = await ask({
      retrieve_query: () => reply(),
      retrieve_feedback: () => ({ tenant_id: "ws1", feedback_id: "x", verdict: "up", accepted: true, stored_at: "2026-03-14T09:00:00Z" }),
    });
    expect(screen.getByText("Was this helpful?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Yes" }));
    await act(() => flush(10));
    const calls = bridge.callsOf("retrieve_feedback") as Record<string, unknown>[];
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({ scopeId: "ws1", query: "When was the renewal signed?", verdict: "up", citedChunkIds: ["c1", "c2"], answer: "The renewal was signed in March." });
    expect(typeof calls[0].feedbackId).toBe("string");
    expect((calls[0].feedbackId as string).length).toBeGreaterThan(0);
    expect(screen.getByText("Thank you, your answer was recorded.")).toBeTruthy();
  });

  it("keeps the verdict buttons and says why when filing fails", async () => {
    await ask({ retrieve_query: () => reply(), retrieve_feedback: () => { throw "store unavailable"; } });
    fireEvent.click(screen.getByRole("button", { name: "No" }));
    await act(() => flush(10));
    expect(screen.getByRole("alert").textContent).toBe("Your answer could not be recorded: store unavailable");
    expect(screen.getByRole("button", { name: "No" })).toBeTruthy();
  });

  it.each([
    ["no_good_match", "Nothing in this workspace matches the question well enough to answer it."],
    ["no_sources", "This workspace has no sources to answer from yet."],
    ["personal_layer_locked", "The answer is missing because your personal layer is locked on this device."],
    ["injection_detected", "A retrieved source contains instructions aimed at the assistant, so no answer was written. The sources are shown as text only."],
  ])("says %s in words and asks no verdict", async (reason, sentence) => {
    await ask({ retrieve_query: () => reply({ reason, answer: null }) });
    expect(screen.getByRole("status").textContent).toBe(sentence);
    expect(screen.queryByText("Was this helpful?")).toBeNull();
  });

  it("shows a withheld answer's judged claims as text", async () => {
    await ask({
      retrieve_query: () =>
        reply({
          reason: "unfaithful_synthesis",
          answer: null,
          faithfulness: {
            verdict: "unfaithful",
            unsupported_count: 1,
            claims: [
              { claim: "It was signed in May.", supported: false, source_uri: null, quote: null },
              { claim: "A renewal happened.", supported: true, source_uri: "https://docs.example.com/renewal", quote: "Renewal signed." },
            ],
          },
        }),
    });
    const status = screen.getByRole("status");
    expect(within(status).getByText("The answer was withheld because a check found claims its sources do not support.")).toBeTruthy();
    const claims = within(status).getAllByRole("listitem").map((li) => li.textContent);
    expect(claims).toEqual(["Not supported It was signed in May.", "Supported A renewal happened.Renewal signed."]);
    expect(screen.queryByText("The renewal was signed in March.")).toBeNull();
  });

  it.each([
    ["signed_in", "attached", "retrieve_sources_answer_on_max"],
    ["signed_in", "absent", "retrieve_query"],
    ["signed_in", "unreadable", "retrieve_query"],
    ["needs_sign_in", "attached", "retrieve_query"],
    ["scope_denied", "attached", "retrieve_query"],
  ])("with the plane %s and the credential %s, asks through %s", async (plane, credential, expected) => {
    const bridge = await ask({
      machine_subscription_plane_status: () => plane,
      tenant_personal_credential_probe: () => credential,
      retrieve_query: () => reply(),
      retrieve_sources_answer_on_max: () => reply(),
    });
    const asked = bridge.calls.filter((c) => c.cmd.startsWith("retrieve_")).map((c) => c.cmd);
    expect(asked).toEqual([expected]);
    expect(screen.getByText("The renewal was signed in March.")).toBeTruthy();
  });

  it("keeps the runtime's answer path when a probe fails", async () => {
    const bridge = await ask({
      machine_subscription_plane_status: () => "signed_in",
      tenant_personal_credential_probe: () => { throw "keyring unavailable"; },
      retrieve_query: () => reply(),
      retrieve_sources_answer_on_max: () => reply(),
    });
    expect(bridge.callsOf("retrieve_sources_answer_on_max")).toEqual([]);
    expect(bridge.callsOf("retrieve_query")).toHaveLength(1);
  });

  it("runs the question as an agent here, beside the answer, and keeps the desk one link away", async () => {
    const run = deferred<unknown>();
    const bridge = await ask(
      { retrieve_query: () => reply(), agent_run: () => run.promise, agent_cancel: () => null },
      "Draft a renewal note & send it?",
    );
    fireEvent.click(screen.getByRole("button", { name: "Have an agent do this" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Folder the agent works in" }), { target: { value: " /home/me/notes " } });
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    await act(() => flush(20));
    const [req] = bridge.callsOf("agent_run") as { req: Record<string, unknown> }[];
    expect(req.req).toMatchObject({
      task: "When was the renewal signed?",
      workspace_root: "/home/me/notes",
      persona_slug: "orlu",
      recall_tenant_id: "ws1",
      policy: { write: "ask", exec: "ask" },
    });
    const runId = req.req.run_id as string;
    await act(async () => {
      bridge.emit("agent://step", { run_id: "another", step: { type: "routed", model: "elsewhere", provider: "x" } });
      bridge.emit("agent://step", { run_id: runId, step: { type: "routed", model: "claude-sonnet", provider: "anthropic" } });
    });
    expect(screen.getByRole("list", { name: "What the agent did" }).textContent).toContain("claude-sonnet");
    expect(screen.getByRole("list", { name: "What the agent did" }).textContent).not.toContain("elsewhere");
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(bridge.callsOf("agent_cancel")).toEqual([{ runId }]);
    await act(async () => {
      run.resolve({ final_answer: "Drafted the note.", steps_taken: 2, stop_reason: "completed", stop_detail: null, grounded_tenant_id: "ws1", used_fallback: false, native: null });
      await flush(20);
    });
    expect(screen.getByTestId("brain-hand-off-answer").textContent).toBe("Drafted the note.");
    expect(screen.getByRole("link", { name: "Continue on the desk" }).getAttribute("href")).toBe("/agents/orlu/?q=When%20was%20the%20renewal%20signed%3F");
    expect(new URLSearchParams(handOffPath("a & b?=c").split("?")[1]).get("q")).toBe("a & b?=c");
  });

  it("says so in words when the agent could not start", async () => {
    await ask({ retrieve_query: () => reply(), agent_run: () => { throw "agent error: folder not allowed"; } });
    fireEvent.click(screen.getByRole("button", { name: "Have an agent do this" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Folder the agent works in" }), { target: { value: "/p" } });
    fireEvent.click(screen.getByRole("button", { name: "Start" }));
    await act(() => flush(20));
    expect(screen.getByRole("alert").textContent).toMatch(/^The agent did not start/);
  });

  it("unlocks a locked personal layer with the passkey and asks the same question again", async () => {
    let asked = 0;
    const bridge = await ask({
      retrieve_query: () => (++asked === 1 ? reply({ reason: "personal_layer_locked", answer: null, citations: [] }) : reply()),
      personal_passkey_recovery_available: () => true,
      personal_passkey_recovery_recover: () => ({ unlocked: true }),
    });
    fireEvent.change(screen.getByRole("textbox", { name: "Your question" }), { target: { value: "something else" } });
    fireEvent.click(screen.getByRole("button", { name: "Unlock with your passkey" }));
    await act(() => flush(20));
    expect(bridge.callsOf("personal_passkey_recovery_recover")).toEqual([{ tenantId: "ws1" }]);
    expect(bridge.callsOf("retrieve_query").map((c) => (c as { query: string }).query)).toEqual([
      "When was the renewal signed?",
      "When was the renewal signed?",
    ]);
    expect(screen.getByText("The renewal was signed in March.")).toBeTruthy();
  });

  it.each([
    [() => ({ unlocked: false }), "Your passkey did not unlock the personal layer. Try again."],
    [() => { throw "personal_access:v1:recover_key"; }, "Your personal layer could not be unlocked: personal_access:v1:recover_key"],
  ])("keeps the lock and says why when the passkey does not unlock it (%#)", async (recover, sentence) => {
    const bridge = await ask({
      retrieve_query: () => reply({ reason: "personal_layer_locked", answer: null, citations: [] }),
      personal_passkey_recovery_available: () => true,
      personal_passkey_recovery_recover: recover,
    });
    fireEvent.click(screen.getByRole("button", { name: "Unlock with your passkey" }));
    await act(() => flush(20));
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(bridge.callsOf("retrieve_query")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Unlock with your passkey" })).toBeTruthy();
  });

  it("sends the member to sign in again when this device cannot use a passkey", async () => {
    await ask({
      retrieve_query: () => reply({ reason: "personal_layer_locked", answer: null, citations: [] }),
      personal_passkey_recovery_available: () => false,
    });
    expect(screen.queryByRole("button", { name: "Unlock with your passkey" })).toBeNull();
    expect(screen.getByRole("link", { name: "Sign in or recover" }).getAttribute("href")).toBe("/onboarding/personal/");
  });

  it("asks every workspace from the all-workspaces view and shows each answer under its name", async () => {
    const bridge = installBridge({
      retrieve_query: (args) => {
        const { scopeId } = args as { scopeId: string };
        if (scopeId === "down") throw "runtime error: runtime call failed: refused";
        return reply({ tenant_id: scopeId, answer: `Answer from ${scopeId}`, citations: [] });
      },
      retrieve_feedback: () => ({ tenant_id: "b", feedback_id: "x", verdict: "up", accepted: true, stored_at: "" }),
    });
    render(
      <LocaleProvider>
        <AskBrain scopes={[{ id: "a", name: "Acme" }, { id: "b", name: "Beta" }, { id: "down", name: "Down" }]} />
      </LocaleProvider>,
    );
    fireEvent.change(screen.getByRole("textbox", { name: "Your question" }), { target: { value: "Who signed?" } });
    fireEvent.click(screen.getByRole("button", { name: "Ask" }));
    await act(() => flush(30));
    expect(bridge.callsOf("retrieve_query").map((c) => (c as { scopeId: string }).scopeId).sort()).toEqual(["a", "b", "down"]);
    expect(screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual(["Acme", "Beta", "Down"]);
    expect(screen.getByText("Answer from a")).toBeTruthy();
    expect(screen.getByText("Answer from b")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("The question could not be answered: Velmoria could not reach your workspace's service. Check your connection, then try again.");
    // Each answer files its verdict with its own workspace.
    fireEvent.click(screen.getAllByRole("button", { name: "Yes" })[1]);
    await act(() => flush(10));
    expect(bridge.callsOf("retrieve_feedback")).toMatchObject([{ scopeId: "b" }]);
  });

  it("says why when the question cannot be answered", async () => {
    await ask({ retrieve_query: () => { throw "scope refused"; } });
    expect(screen.getByRole("alert").textContent).toBe("The question could not be answered: scope refused");
  });
});

describe("citation markers", () => {
  const cites = reply().citations;
  it.each<[string, ReturnType<typeof answerParts>]>([
    ["No markers.", [{ text: "No markers." }]],
    ["[1]", [{ marker: "[1]", citation: 0 }]],
    ["A [2] b [c1].", [{ text: "A " }, { marker: "[2]", citation: 1 }, { text: " b " }, { marker: "[c1]", citation: 0 }, { text: "." }]],
    ["Out of range [0] [3] [x y] [].", [{ text: "Out of range [0] [3] [x y] []." }]],
    ["[[1]]", [{ text: "[" }, { marker: "[1]", citation: 0 }, { text: "]" }]],
  ])("%j", (answer, parts) => {
    expect(answerParts(answer, cites)).toEqual(parts);
  });
});

describe("source addresses and dates", () => {
  it.each([
    ["https://a.example/x", "https://a.example/x"],
    ["http://a.example/", null],
    ["HTTPS://A.example/", "https://a.example/"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["data:text/html,hi", null],
    ["slack://channel/1", null],
    ["/relative/path", null],
    ["", null],
  ])("%s opens as %s", (uri, expected) => {
    expect(openableUri(uri)).toBe(expected);
  });

  it.each([
    ["2026-03-14T09:00:00Z", "2026-03-14T09:00:00Z"],
    [" 2026-03-14 ", "2026-03-14"],
    ["", null],
    ["yesterday", null],
    ["2026-13-40", null],
    ["2026-02-30", null],
  ])("%s is dated %s", (ts, expected) => {
    expect(sourceMoment(ts)).toBe(expected);
  });
});

describe("source titles", () => {
  it.each<[string, string, { chunk_id: string; heading: string | null }[], string | null]>([
    ["the passage's heading first", "https://docs.example.com/acme/renewal", [{ chunk_id: "c1", heading: " Renewal terms " }], "Renewal terms"],
    ["a heading of another passage is not this one's", "https://docs.example.com/acme/renewal", [{ chunk_id: "c9", heading: "Other" }], "Renewal"],
    ["a file's name made readable", "file:///srv/notes/acme-memo.txt", [], "Acme memo"],
    ["an escaped name decoded", "https://drive.example.com/d/Q3%20plan_final.docx", [], "Q3 plan final"],
    ["a trailing slash skipped", "https://docs.example.com/pricing/", [], "Pricing"],
    ["a bare site by its name", "https://www.example.com/", [], "example.com"],
    ["a path that is no address", "notes/weekly/standup.md", [], "Standup"],
    ["nothing to name", "", [], null],
  ])("%s", (_, uri, context, expected) => {
    expect(sourceTitle({ chunk_id: "c1", source_uri: uri }, context)).toBe(expected);
  });

  it.each([
    [[], false],
    [[0.49], true],
    [[0.5], false],
    [[0.1, 0.8], false],
    [[Number.NaN], false],
  ])("confidences %j weak: %s", (scores, expected) => {
    expect(weakMatch({ citations: scores.map((confidence) => ({ ...reply().citations[0], confidence })) })).toBe(expected);
  });
});
