import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { ContentIdeaState, PublishQueueResponse, PublishRow } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { fittedSize } from "./jpeg";
import { MarketingCanvas } from "./MarketingCanvas";

const T = "acme";

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <MarketingCanvas tenantId={T} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

async function click(name: string | RegExp) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(20);
  });
}

async function tab(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("tab", { name }));
    await flush(20);
  });
}

async function type(label: string | RegExp, value: string) {
  await act(async () => {
    fireEvent.change(screen.getByLabelText(label), { target: { value } });
    await flush(2);
  });
}

// The editorial calendar places the idea, so it can be picked by its angle.
const calendar = () => ({
  tenant_id: T, window_start: null, window_end: null, cadence: null, candidates_considered: null, suppressed_by_taste: null,
  slots: [{ date: "2026-12-30", channel: "blog", idea_ref: "ab12CD34", angle: "Launch story", content_format: "thread", rationale: null, idea_status: "proposed" }],
});

const idea = (status: string, angle = "Launch story"): ContentIdeaState => ({
  sha8: "ab12CD34",
  angle,
  content_format: "thread",
  idea_status: status,
  body: null,
});

describe("the ideas tab", () => {
  it("says the counts even when every candidate was dropped", async () => {
    const bridge = await mount({ marketing_ideas_propose: () => ({ written: [], dropped_ungrounded: 3, considered: 3 }) });
    await click("Propose ideas");
    expect(screen.getByRole("status").textContent).toBe("0 written, 3 dropped as ungrounded, out of 3 considered.");
    expect(bridge.callsOf("marketing_ideas_propose")).toEqual([{ tenantId: T, request: { count: 3, focus: null } }]);
  });

  it("accepts against the angle and status of a fresh read, not the one on screen", async () => {
    let reads = 0;
    const bridge = await mount({
      marketing_editorial_calendar: calendar,
      marketing_idea_get: () => (reads++ === 0 ? idea("proposed", "Old angle") : idea("proposed", "Reworded meanwhile")),
      marketing_idea_accept: () => idea("accepted", "Reworded meanwhile"),
    });
    await type("Idea", "ab12CD34");
    await click("Open");
    expect(screen.getByText("This idea has no body yet.")).toBeTruthy();
    expect((document.querySelector(".idea-detail .muted") as HTMLElement).textContent).toMatch(/^Thread · /);
    await click("Accept");
    expect(bridge.callsOf("marketing_idea_accept")).toEqual([
      { tenantId: T, ideaRef: "ab12CD34", expectedAngle: "Reworded meanwhile", expectedStatus: "proposed" },
    ]);
    expect(screen.getByText("Saved. This is the idea as it stands now.")).toBeTruthy();
  });

  it("offers the ideas to open by their angle, the calendar's and this visit's, never by id", async () => {
    await mount({
      marketing_editorial_calendar: calendar,
      marketing_ideas_propose: () => ({ written: [{ sha8: "ff00EE11", angle: "Customer quote", content_format: "post", why_good: null }], dropped_ungrounded: 0, considered: 1 }),
      marketing_idea_add: () => ({ sha8: "0a0b0c0d", created: true }),
    });
    await click("Propose ideas");
    expect(screen.getByText("(Post)")).toBeTruthy();
    await type("Angle", "Behind the scenes");
    await type("Format", "video");
    await click("Add idea");
    const picker = screen.getByLabelText("Idea") as HTMLSelectElement;
    expect([...picker.options].map((o) => [o.value, o.textContent])).toEqual([
      ["", "Choose an idea"],
      ["ab12CD34", "Launch story"],
      ["ff00EE11", "Customer quote"],
      ["0a0b0c0d", "Behind the scenes"],
    ]);
    expect(picker.value).toBe("0a0b0c0d");
    expect(screen.getByText("Idea “Behind the scenes” added.")).toBeTruthy();
  });

  it("says when the planned ideas could not be read, and Try again reads them again", async () => {
    const answers: Handler[] = [
      () => {
        throw "runtime error: runtime returned 503: upstream";
      },
      calendar,
    ];
    const bridge = await mount({ marketing_editorial_calendar: (args) => answers.shift()!(args) });
    const options = () => [...(screen.getByLabelText("Idea") as HTMLSelectElement).options].map((o) => o.textContent);
    expect(options()).toEqual(["Choose an idea"]);
    expect(screen.getByRole("alert").querySelector("p")?.textContent).toBe(
      "The ideas already planned could not be read, so only the ones from this visit can be picked.",
    );
    await click("Try again");
    expect(bridge.callsOf("marketing_editorial_calendar")).toHaveLength(2);
    expect(options()).toEqual(["Choose an idea", "Launch story"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows a stale change's sentence without the kind prefixes", async () => {
    await mount({
      marketing_editorial_calendar: calendar,
      marketing_idea_get: () => idea("accepted"),
      marketing_idea_update: () => {
        throw "runtime error: runtime error: this content idea changed since you opened it: stale";
      },
    });
    await type("Idea", "ab12CD34");
    await click("Open");
    await click("Discard");
    expect(screen.getByRole("alert").textContent).toBe("this content idea changed since you opened it: stale");
  });
});

const row = (over: Partial<PublishRow> = {}): PublishRow => ({
  id: "post-1",
  revision: 4,
  account: { account_id: "ig-1", kind: "instagram_login", username: "acme" },
  review_status: "pending",
  approval: null,
  rejection: null,
  current_user: { can_approve: true, can_reject: true, can_edit: true, reason: null },
  status: "held",
  platform: "instagram",
  caption: "Hello",
  media: [],
  scheduled_at: "2026-12-24T09:00:00Z",
  created_at: "c",
  updated_at: "u",
  published_at: null,
  platform_post_id: null,
  post_url: null,
  retries: 0,
  last_error: null,
  source: null,
  ...over,
});

const queue = (rows: PublishRow[]): PublishQueueResponse => ({
  rows,
  review_policy: {
    revision: 9,
    mode: "any_one",
    configured: true,
    reviewer_user_ids: ["u1"],
    members: [{ user_id: "u1", role: "admin" }],
    current_user: { user_id: "u1", can_configure: true, can_review: true },
    reason: null,
  },
  published_count: 1,
  failed_count: 1,
  window_days: 30,
});

describe("the publish tab", () => {
  it("shows a failure in the runtime's words and approves the revisions shown", async () => {
    const bridge = await mount({
      marketing_publish_queue: () => queue([row({ id: "post-2", status: "failed", last_error: "(#9004) media URL not reachable", current_user: { can_approve: false, can_reject: false, can_edit: false, reason: null } }), row()]),
      marketing_publish_credentials: () => ({
        platforms: { instagram: { configured: true, kind: null, account_id: null, username: null, masked: "IG…2a", expires_at: null, state: "sideways" } },
      }),
      marketing_publish_approve: () => row({ review_status: "approved", status: "queued" }),
    });
    await tab("Publish");
    expect(screen.getByText("(#9004) media URL not reachable")).toBeTruthy();
    expect(screen.getByText(/^Instagram: Couldn't check/)).toBeTruthy();
    expect(screen.getByText("Sent, last 30 days: 1 published, 1 failed.")).toBeTruthy();
    await click("Approve");
    expect(bridge.callsOf("marketing_publish_approve")).toEqual([
      {
        tenantId: T,
        rowId: "post-1",
        decision: { expected_revision: 4, expected_policy_revision: 9, account_id: "ig-1", scheduled_at: "2026-12-24T09:00:00Z" },
      },
    ]);
    expect(bridge.callsOf("marketing_publish_queue").length).toBe(2);
  });

  it.each([
    [
      "en",
      ["Instagram · Scheduled · approved", "Approved by Ana Ruiz at revision 3", "LinkedIn · Not published · rejected", "Rejected by A teammate: Too long", "Instagram · In the queue · review state unknown"],
      "Ana Ruiz (Admin)",
    ],
    [
      "es",
      ["Instagram · Programada · aprobada", "Aprobada por Ana Ruiz en la revisión 3", "LinkedIn · No publicada · rechazada", "Rechazada por Un compañero: Too long", "Instagram · En la cola · revisión en estado desconocido"],
      "Ana Ruiz (Administrador)",
    ],
  ])("names in %s each post's platform, state, review and reviewer, never their keys or ids", async (language, lines, reviewer) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({
      team_members_list: () => [{ user_id: "u1", role: "admin", status: "active", email: "ana@acme.example", name: "Ana Ruiz", teammates: null }],
      marketing_publish_queue: () =>
        queue([
          row({ id: "p1", status: "queued", review_status: "approved", approval: { reviewer_user_id: "u1", row_revision: 3 } as PublishRow["approval"] }),
          row({ id: "p2", platform: "linkedin", status: "failed", review_status: "rejected", rejection: { reviewer_user_id: "user_01GONE", note: "Too long" } as PublishRow["rejection"] }),
          row({ id: "p3", status: "archived_v2" as never, review_status: "escalated" as never }),
        ]),
      marketing_publish_credentials: () => ({ platforms: {} }),
    });
    await tab(language === "en" ? "Publish" : "Publicar");
    for (const line of lines) expect(screen.getByText(line)).toBeTruthy();
    expect(screen.getByText(reviewer)).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/\bu1\b|user_01GONE|archived_v2|escalated|instagram|linkedin/);
  });

  it("edits only the caption, leaving the other fields out", async () => {
    const bridge = await mount({
      marketing_publish_queue: () => queue([row()]),
      marketing_publish_credentials: () => ({ platforms: {} }),
      marketing_publish_edit: () => row({ caption: "Bye", revision: 5 }),
    });
    await tab("Publish");
    await click("Edit");
    await act(async () => {
      fireEvent.change(screen.getAllByLabelText("Caption")[1], { target: { value: "Bye" } });
      await flush(2);
    });
    await click("Save changes");
    expect(bridge.callsOf("marketing_publish_edit")).toEqual([{ tenantId: T, rowId: "post-1", change: { expected_revision: 4, caption: "Bye" } }]);
  });
});

describe("the calendar tab", () => {
  it("marks a slot as Brisel's only when its status says so", async () => {
    await mount({
      marketing_editorial_calendar: () => ({
        tenant_id: T,
        window_start: null,
        window_end: null,
        cadence: null,
        slots: [
          { date: "2026-12-21", channel: "linkedin", idea_ref: "a", angle: "One", content_format: null, rationale: null, idea_status: "proposed" },
          { date: "2026-12-22", channel: "linkedin", idea_ref: "b", angle: "Two", content_format: null, rationale: null, idea_status: null },
        ],
        candidates_considered: null,
        suppressed_by_taste: null,
        channels_ranked: [],
        degraded: false,
        taste_summary: null,
      }),
    });
    await tab("Calendar");
    await click("Build the calendar");
    expect(screen.getAllByText("proposed by Brisel").length).toBe(1);
    // The channel by its name, never its slug.
    const slots = [...document.querySelectorAll(".calendar-slot > span:first-child")].map((el) => el.textContent);
    expect(slots.map((text) => text?.split(" · ").slice(1))).toEqual([
      ["LinkedIn", "One"],
      ["LinkedIn", "Two"],
    ]);
  });
});

describe("the team's KPIs", () => {
  it("show a reading with its unit by name and a plain number alone", async () => {
    await mount({
      marketing_analytics_brief: () => null,
      marketing_team_kpis: () => ({
        generated_at: null,
        roles: [
          {
            role: "Growth",
            holder: "Ana",
            kpis: [
              { name: "Qualified leads", status: "measured", value: 42, unit: "leads", source: null, as_of: null, detail: null },
              { name: "Posts", status: "measured", value: 7, unit: "number", source: null, as_of: null, detail: null },
            ],
          },
        ],
      }),
    });
    await tab("Performance");
    expect(screen.getByText("Qualified leads: 42 leads")).toBeTruthy();
    expect(screen.getByText("Posts: 7")).toBeTruthy();
  });

  it.each([
    ["en", "Performance", ["Posts: No data yet", "Reach: No source connected", "Signups: No reading yet", "Churn: No reading yet"]],
    ["es", "Rendimiento", ["Posts: Aún sin datos", "Reach: Sin fuente conectada", "Signups: Aún sin lectura", "Churn: Aún sin lectura"]],
  ])("say in %s why a KPI has no value, never by its state's key", async (language, tabName, lines) => {
    writeStored(StorageKeys.localePreference, language);
    const empty = { value: null, unit: null, source: null, as_of: null, detail: null };
    await mount({
      marketing_analytics_brief: () => null,
      marketing_team_kpis: () => ({
        roles: [
          {
            role: "Growth",
            holder: null,
            kpis: [
              { name: "Posts", status: "no_data", ...empty },
              { name: "Reach", status: "no_source", ...empty },
              { name: "Signups", status: "measured", ...empty },
              { name: "Churn", status: "stale_cache", ...empty },
            ],
          },
        ],
      }),
    });
    await tab(tabName);
    for (const line of lines) expect(screen.getByText(line)).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/no_data|no_source|stale_cache|measured/);
  });
});

describe("the analytics brief", () => {
  const metric = { previous: null, direction: null, flagged: false, reason: null };
  it.each([
    ["en", "Performance", ["A GitHub metric: 42,300.5 (+3.1%)", "A metric: not measured", "Signups: 1,250 (-12%)", "Growth · Ana", "Qualified leads: 12,500 leads"]],
    ["es", "Rendimiento", ["Una métrica de GitHub: 42.300,5 (+3,1\u00a0%)", "Una métrica: sin medir", "Signups: 1250 (-12\u00a0%)", "Crecimiento · Ana", "Qualified leads: 12.500 contactos"]],
  ])("reads in %s with numbers in the member's language and no metric key", async (language, tabName, lines) => {
    writeStored(StorageKeys.localePreference, language);
    await mount({
      marketing_analytics_brief: () => ({
        tenant_id: T, generated_at: null, previous_generated_at: null, lookback_days: 28, sources: [], flagged: [], degraded: false,
        flag_threshold_pct: null, proposed_channel_performance: [], youtube: null,
        metrics: [
          { key: "gh_stars_total", label: null, source: "github", current: 42300.5, pct_change: 3.14, ...metric },
          { key: "ph_weekly_active", label: " ", source: null, current: null, pct_change: null, ...metric },
          { key: "signups", label: "Signups", source: "posthog", current: 1250, pct_change: -12, ...metric },
        ],
      }),
      marketing_team_kpis: () => ({
        roles: [{ role: "Growth", holder: "Ana", kpis: [{ name: "Qualified leads", status: "measured", value: 12500, unit: "leads", source: null, as_of: null, detail: null }] }],
      }),
    });
    await tab(tabName);
    const rows = [...document.querySelectorAll(".brief .list-row, .list .stack > *")].map((el) => el.textContent);
    expect(rows).toEqual(lines);
    expect(document.body.textContent).not.toMatch(/gh_stars_total|ph_weekly_active/);
  });
});

describe("pictures", () => {
  it("are drawn at most 1440 pixels wide, keeping their shape", () => {
    expect(fittedSize(1000, 500)).toEqual({ width: 1000, height: 500 });
    expect(fittedSize(2880, 1000)).toEqual({ width: 1440, height: 500 });
  });
});

describe("the YouTube connection", () => {
  it("opens Google's link, then polls every two seconds until the status settles", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let polls = 0;
    const bridge = await mount({
      marketing_analytics_brief: () => null,
      marketing_team_kpis: () => null,
      marketing_youtube_connect_begin: () => ({ configured: true, authorize_url: "https://accounts.google.com/o/x", reason: null }),
      open_external_url: () => null,
      marketing_youtube_connect_status: () =>
        ++polls < 3 ? { configured: true, status: "pending", reason: null, channel_id: null, brief_enabled: false } : { configured: true, status: "connected", reason: null, channel_id: "UC1", brief_enabled: true },
    });
    await tab("Performance");
    await click("Connect the YouTube channel");
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://accounts.google.com/o/x" }]);
    for (let i = 0; i < 4; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
    expect(polls).toBe(3);
    expect(screen.getByText("The channel is connected; the brief reads its last 28 days.")).toBeTruthy();
    vi.useRealTimers();
  });

  it("opens nothing for a workspace without a Google app", async () => {
    const bridge = await mount({
      marketing_analytics_brief: () => null,
      marketing_team_kpis: () => null,
      marketing_youtube_connect_begin: () => ({ configured: false, authorize_url: "https://elsewhere.test/", reason: null }),
    });
    await tab("Performance");
    await click("Connect the YouTube channel");
    expect(bridge.callsOf("open_external_url")).toEqual([]);
    expect(screen.getByText(/An operator has to add the Google app/)).toBeTruthy();
  });
});
