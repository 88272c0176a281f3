import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { DailyBriefCard } from "./DailyBriefCard";
import { FirstProofCard } from "./FirstProofCard";
import { MeetingBriefCard } from "./MeetingBriefCard";

async function mount(node: React.ReactNode, handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(<LocaleProvider>{node}</LocaleProvider>);
  await act(() => flush(20));
  return bridge;
}

afterEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
});

const account = (label: string, status: string) => ({
  account_id: label,
  account_email: `${label.toLowerCase()}@example.com`,
  label,
  is_primary: label === "Home",
  status,
});
const event = (id: string, title: string) => ({
  event_id: id,
  title,
  start_at: "2026-12-19T09:00:00Z",
  end_at: "2026-12-19T09:30:00Z",
  organizer: "a@example.com",
  html_link: "",
});
const brief = (over: Record<string, unknown>) => ({
  tenant_id: "me",
  items: [{ event: event("e1", "Standup"), context: [{ source_uri: "x", snippet: "Notes from Tuesday", confidence: 0.8 }] }],
  status: "ok",
  reason: null,
  failure: null,
  personal_context_available: true,
  coverage: { accounts: [account("Home", "ok")], calendar_scope: "primary_only", complete: true },
  capped: false,
  ...over,
});

describe("Daily brief card", () => {
  it("asks for today's window of the viewed scope", async () => {
    const bridge = await mount(<DailyBriefCard scopeId="me" now={() => new Date(2026, 11, 19, 15, 30)} />, {
      build_personal_brief: () => brief({}),
    });
    expect(bridge.callsOf("build_personal_brief")).toEqual([
      {
        scopeId: "me",
        windowStart: new Date(2026, 11, 19).toISOString(),
        windowEnd: new Date(2026, 11, 20).toISOString(),
        maxMeetings: null,
        contextLimit: null,
      },
    ]);
    expect(screen.getByTestId("daily-meeting").textContent).toContain("Notes from Tuesday");
    expect(screen.queryByTestId("daily-coverage")).toBeNull();
    expect(screen.queryByTestId("daily-capped")).toBeNull();
  });

  it.each([
    ["no coverage reads as unknown", { coverage: null }, "unknown", null],
    [
      "an unknown calendar scope is partial even when complete",
      { coverage: { accounts: [account("Home", "ok")], calendar_scope: "unknown", complete: true } },
      "partial",
      null,
    ],
    [
      "a failed account is named",
      { coverage: { accounts: [account("Home", "ok"), account("Work", "error")], calendar_scope: "primary_only", complete: false } },
      "partial",
      "Not read: Work.",
    ],
    [
      "a day the runtime calls incomplete is partial",
      { coverage: { accounts: [account("Home", "ok")], calendar_scope: "primary_only", complete: false } },
      "partial",
      null,
    ],
  ])("%s", async (_name, over, coverage, named) => {
    await mount(<DailyBriefCard scopeId="me" />, { build_personal_brief: () => brief(over) });
    const note = screen.getByTestId("daily-coverage");
    expect(note.getAttribute("data-coverage")).toBe(coverage);
    if (named) expect(note.textContent).toContain(named);
    else expect(note.textContent).not.toContain("Not read");
    expect(screen.getByTestId("daily-meeting")).toBeTruthy();
  });

  it("says when the list was cut and when the brain is locked", async () => {
    await mount(<DailyBriefCard scopeId="me" />, {
      build_personal_brief: () => brief({ capped: true, personal_context_available: false, items: [{ event: event("e1", "Standup"), context: [] }] }),
    });
    expect(screen.getByTestId("daily-capped")).toBeTruthy();
    expect(screen.getByTestId("daily-locked")).toBeTruthy();
    expect(screen.getByText("Standup")).toBeTruthy();
  });

  it.each([
    ["an unavailable brief", () => brief({ status: "unavailable", items: [], reason: "runtime_unreachable", coverage: null })],
    [
      "a command error",
      () => {
        throw "runtime error: keychain unreadable";
      },
    ],
  ])("shows %s as the honest empty state, never its reason", async (_name, handler) => {
    await mount(<DailyBriefCard scopeId="me" />, { build_personal_brief: handler });
    expect(screen.getByTestId("daily-unavailable")).toBeTruthy();
    expect(screen.queryByText(/runtime_unreachable|keychain/)).toBeNull();
    expect(screen.queryByTestId("daily-meeting")).toBeNull();
  });

  it("an ok day with no meetings says so", async () => {
    await mount(<DailyBriefCard scopeId="me" />, { build_personal_brief: () => brief({ items: [] }) });
    expect(screen.getByTestId("daily-empty")).toBeTruthy();
  });
});

const meeting = (id: string, title: string) => ({
  event: { ...event(id, title), all_day: false, kind: "meeting", viewer_response: "accepted", scheduled_participation: true, source: "google", attendance_evidence: null },
  context: [],
  context_status: "not_applicable",
});
const coverage = (accounts: unknown[], hasMore = false) => ({
  status: "complete",
  source: "calendar",
  calendar_scope: "primary_only",
  accounts,
  fetched_at: "2026-12-19T08:00:00Z",
  window_start: "2026-12-19T08:00:00Z",
  window_end: "2026-12-20T08:00:00Z",
  returned_count: 1,
  scanned_count: 1,
  has_more: hasMore,
  deadline_ms: 1000,
  warnings: [],
});

describe("Meeting brief card", () => {
  it("asks for four meetings over the next day around now and lists them", async () => {
    const at = new Date("2026-12-19T08:00:00Z");
    const bridge = await mount(<MeetingBriefCard scopeId="me" now={() => at} />, {
      build_home_meeting_brief: () => ({ tenant_id: "me", items: [meeting("m1", "Design review")], status: "ok", reason: null, coverage: coverage([]) }),
    });
    expect(bridge.callsOf("build_home_meeting_brief")).toEqual([
      { scopeId: "me", windowStart: at.toISOString(), windowEnd: "2026-12-20T08:00:00.000Z", around: at.toISOString(), maxMeetings: 4, contextLimit: null },
    ]);
    expect(screen.getByTestId("meeting").textContent).toContain("Design review");
    expect(screen.queryByTestId("meetings-partial")).toBeNull();
  });

  it.each([
    ["partial", { status: "partial", items: [meeting("m1", "Sync")], coverage: coverage([account("Work", "timeout")], true) }, "meetings-partial"],
    ["locked", { status: "locked", items: [], coverage: null }, "meetings-locked"],
    ["unavailable", { status: "unavailable", items: [], reason: "runtime error: home meetings returned 500: boom", coverage: null }, "meetings-unavailable"],
    ["an unexpected status", { status: "weird", items: [], coverage: null }, "meetings-unavailable"],
  ])("%s", async (_name, over, testId) => {
    await mount(<MeetingBriefCard scopeId="me" />, {
      build_home_meeting_brief: () => ({ tenant_id: "me", reason: null, ...over }),
    });
    expect(screen.getByTestId(testId)).toBeTruthy();
    expect(screen.queryByText(/boom/)).toBeNull();
    if (testId === "meetings-partial") {
      expect(screen.getByTestId("meetings-partial").textContent).toContain("Not read: Work.");
      expect(screen.getByTestId("meetings-capped")).toBeTruthy();
    }
  });
});

const citation = (over: Record<string, unknown>) => ({ source_path: "Docs/a.md", excerpt: "e", score: 1, title: null, created_at: null, ...over });
const proof = (over: Record<string, unknown>) => ({
  tenant_id: "me",
  state: "ready",
  produced: true,
  opened: false,
  partial: null,
  plain_body: null,
  observations: [
    {
      text: "You meet Ana every week.",
      sources: [
        citation({ source_path: "External Inputs/Gmail/1", created_at: "2026-03-02T10:00:00Z" }),
        citation({ source_path: "External Inputs/Calendar/2" }),
        citation({ source_path: "Notes/x", title: "Roadmap" }),
        citation({ source_path: "External Inputs/Notion/page-7" }),
        citation({ source_path: "notes/ana.md" }),
        citation({ source_path: "   ", title: "Hidden" }),
      ],
    },
  ],
  reason: null,
  device_brief_eligible: null,
  ...over,
});

describe("First-proof card", () => {
  it("reveals a brief not seen yet, then marks it seen once", async () => {
    const bridge = await mount(<FirstProofCard tenantId="me" />, {
      get_first_proof: () => proof({}),
      record_first_proof_opened: () => ({ tenant_id: "me", opened: true, newly_marked: true }),
    });
    expect(screen.queryByTestId("observation")).toBeNull();
    fireEvent.click(screen.getByText("Show my first brief"));
    await act(() => flush(10));
    expect(bridge.callsOf("record_first_proof_opened")).toEqual([{ tenantId: "me" }]);
    const chips = screen.getAllByTestId("citation-chip").map((c) => c.textContent);
    // Untitled, each is named by where it came from: a connected service, or the member's own notes.
    expect(chips).toEqual(["E-mail · Mar 2", "Calendar event", "Roadmap", "Connected source", "Your notes"]);
    expect(screen.queryByText(/External Inputs|Hidden/)).toBeNull();
  });

  it("shows a brief already seen without its reveal and without marking", async () => {
    const bridge = await mount(<FirstProofCard tenantId="me" />, { get_first_proof: () => proof({ opened: true }) });
    expect(screen.getByTestId("observation")).toBeTruthy();
    expect(screen.queryByTestId("first-proof-body")).toBeNull();
    expect(bridge.callsOf("record_first_proof_opened")).toEqual([]);
  });

  it.each([
    ["an observation", { observations: [{ text: "You meet Ana every week [k1].", sources: [] }] }, "observation"],
    ["a written body", { plain_body: "You meet Ana every week [k1, k2]." }, "first-proof-body"],
  ])("shows %s without its source markers", async (_name, over, testId) => {
    await mount(<FirstProofCard tenantId="me" />, { get_first_proof: () => proof({ opened: true, ...over }) });
    expect(screen.getByTestId(testId).textContent).toContain("You meet Ana every week.");
    expect(screen.queryByText(/\[k\d/)).toBeNull();
  });

  it.each([
    ["no source to brief from", { reason: "no_briefable_source" }, "first-proof-connect"],
    ["a key needed on an ineligible workspace", { reason: "inference_key_required", device_brief_eligible: false }, "first-proof-wait"],
    ["a key needed, eligibility not said", { reason: "inference_key_required" }, "first-proof-wait"],
    ["no reason", {}, "first-proof-wait"],
    ["the on-device build when eligible", { reason: "inference_key_required", device_brief_eligible: true }, "device-build"],
  ])("still filling: %s", async (_name, over, testId) => {
    const bridge = await mount(<FirstProofCard tenantId="me" />, {
      get_first_proof: () => proof({ state: "still_filling", produced: false, observations: [], ...over }),
    });
    expect(screen.getByTestId(testId)).toBeTruthy();
    expect(bridge.callsOf("first_proof_device_brief")).toEqual([]);
  });

  it("an unreadable brief is the honest empty state", async () => {
    await mount(<FirstProofCard tenantId="me" />, {
      get_first_proof: () => {
        throw "runtime error: zovud uriri returned 500: <html>";
      },
    });
    expect(screen.getByTestId("first-proof-unavailable")).toBeTruthy();
    expect(screen.queryByText(/html/)).toBeNull();
  });

  it("is dismissed for the workspace and stays dismissed", async () => {
    await mount(<FirstProofCard tenantId="me" />, { get_first_proof: () => proof({ opened: true }) });
    fireEvent.click(screen.getByText("Dismiss"));
    expect(screen.queryByTestId("first-proof")).toBeNull();
    expect(window.localStorage.getItem("velmoria.first-proof.dismissed.me")).toBe("1");
  });
});

describe("On-device build", () => {
  const filling = () => proof({ state: "still_filling", produced: false, observations: [], reason: "inference_key_required", device_brief_eligible: true });

  it.each([
    ["sensitivity_prompt_unavailable", false],
    ["no_probe_completed", false],
    ["no_observations", true],
    ["no_observations_recorded", true],
    ["not_ready", false],
    ["ineligible", false],
    ["channel_refused", true],
    ["some_future_code", true],
  ])("%s: attempt spent %s", async (code, spent) => {
    const bridge = await mount(<FirstProofCard tenantId="me" />, {
      get_first_proof: filling,
      first_proof_device_brief: () => ({ submitted_count: 0, accepted_count: 0, state: null, partial: null, blocked: code }),
    });
    fireEvent.click(screen.getByText("Build it on this computer"));
    await act(() => flush(20));
    expect(bridge.callsOf("first_proof_device_brief")).toEqual([{ tenantId: "me", maxCitations: null }]);
    const note = screen.getByTestId("device-blocked");
    expect(note.getAttribute("data-code")).toBe(code);
    expect(note.textContent).toContain(spent ? "has been used" : "was not used");
    expect(screen.queryByText("Build it on this computer") !== null).toBe(!spent);
    expect(window.localStorage.getItem("velmoria.first-proof.device-brief.v2.me")).toBe(spent ? code : null);
  });

  it("a run that posted reads the brief again, now ready behind its reveal", async () => {
    let state = filling();
    const bridge = await mount(<FirstProofCard tenantId="me" />, {
      get_first_proof: () => state,
      first_proof_device_brief: () => {
        state = proof({});
        return { submitted_count: 1, accepted_count: 1, state: "ready", partial: false, blocked: null };
      },
    });
    fireEvent.click(screen.getByText("Build it on this computer"));
    await act(() => flush(30));
    expect(bridge.callsOf("get_first_proof")).toHaveLength(2);
    expect(screen.getByTestId("first-proof-reveal")).toBeTruthy();
  });

  it("a spent attempt is not offered again after a reload", async () => {
    window.localStorage.setItem("velmoria.first-proof.device-brief.v2.me", "no_observations");
    await mount(<FirstProofCard tenantId="me" />, { get_first_proof: filling });
    expect(screen.getByTestId("device-blocked").getAttribute("data-spent")).toBe("true");
    expect(screen.queryByText("Build it on this computer")).toBeNull();
  });

  it("a failed run is told plainly and can be tried again", async () => {
    await mount(<FirstProofCard tenantId="me" />, {
      get_first_proof: filling,
      first_proof_device_brief: () => {
        throw "shell error: Machine subscription accounts run only in a workspace";
      },
    });
    fireEvent.click(screen.getByText("Build it on this computer"));
    await act(() => flush(20));
    expect(screen.getByText(/could not run right now/)).toBeTruthy();
    expect(screen.queryByText(/Machine subscription/)).toBeNull();
    expect(screen.getByText("Build it on this computer")).toBeTruthy();
  });
});
