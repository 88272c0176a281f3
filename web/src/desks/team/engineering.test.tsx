import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { EngineeringRoadmap, RoadmapItem, ThreadWorktree, WishRecordDto } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { formatWhen } from "../../lib/format";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { EngineeringCanvas } from "./EngineeringCanvas";
import { RoadmapCanvas, readyToBuild } from "./RoadmapCanvas";
import { roadmapNotice } from "./roadmap-state";
import { chosenPaths } from "./ShipPanel";
import { teamTexts } from "./texts";

const t = teamTexts.en;

function item(identifier: string, over: Partial<RoadmapItem> = {}): RoadmapItem {
  return {
    identifier,
    title: `Work ${identifier}`,
    url: null,
    priority: 2,
    priority_label: "High",
    state_name: "Todo",
    state_type: "unstarted",
    team_key: "ENG",
    due_date: null,
    updated_at: null,
    rank: 1,
    ...over,
  };
}

function roadmap(over: Partial<EngineeringRoadmap> = {}): EngineeringRoadmap {
  return { items: [item("ENG-2"), item("ENG-1", { due_date: "2027-01-10" })], synced_at: "2026-12-18T09:00:00Z", degrade: null, truncated: false, reason: null, ...over };
}

const checkout: ThreadWorktree = { repo: "/home/me/app", folder: "/home/me/app", root: "/data/wt", path: "/data/wt/t1", branch: "velmoria/t1" };

async function engineering(handlers: Record<string, Handler>, tree: ThreadWorktree | null = checkout) {
  const bridge = installBridge({ engineering_guard_chain: () => ({ tenant_id: "acme", guards: [] }), ...handlers });
  render(
    <LocaleProvider>
      <EngineeringCanvas tenantId="acme" checkout={tree} />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  return bridge;
}

describe("the engineering canvas", () => {
  it("switches the desk's sessions onto the member's own coding programs and keeps the answer", async () => {
    const bridge = await engineering({
      engineering_roadmap: () => roadmap(),
      ship_status: () => ({ is_repo: false, branch: null, remote_url: null, repo_root: null, ahead: null, behind: null }),
      claude_code_engine_get: () => false,
      claude_code_engine_set: () => null,
    });
    const programs = within(screen.getByRole("region", { name: t.ownPrograms }));
    expect(programs.getByRole("status").textContent).toBe("Off. Sessions use Velmoria's own agent.");
    fireEvent.click(programs.getByRole("switch", { name: "Run sessions on your own Claude Code and Codex" }));
    await act(() => flush(10));
    expect(bridge.callsOf("claude_code_engine_set")).toEqual([{ enabled: true }]);
    expect(programs.getByRole("status").textContent).toBe("On. Sessions may use your own Claude Code and Codex.");
  });

  it("lists the roadmap in the order received, as of its sync time", async () => {
    const bridge = await engineering({ engineering_roadmap: () => roadmap(), ship_status: () => ({ is_repo: false, branch: null, remote_url: null, repo_root: null, ahead: null, behind: null }) });
    expect(bridge.callsOf("engineering_roadmap")).toEqual([{ tenantId: "acme" }]);
    const rows = within(screen.getByRole("list", { name: t.roadmap })).getAllByRole("listitem");
    expect(rows.map((r) => r.querySelector("strong")?.textContent)).toEqual(["ENG-2 · Work ENG-2", "ENG-1 · Work ENG-1"]);
    expect(within(rows[1]).getByText("High · Todo · ENG · due Jan 10, 2027")).toBeTruthy();
    expect(screen.getByText(/^As of Dec 18, 2026/)).toBeTruthy();
  });

  it.each<[string, Partial<EngineeringRoadmap>, string[], string[]]>([
    ["never connected", { items: [], reason: "not_configured", synced_at: null }, [t.roadmapNotConfigured, t.notSynced], [t.roadmapNoItems]],
    ["nothing open", { items: [], reason: "no_items" }, [t.roadmapNoItems], [t.roadmapNotConfigured]],
    ["an unknown reason", { items: [], reason: "paused" }, [t.roadmapEmpty], [t.roadmapNoItems, t.roadmapNotConfigured]],
    ["cut short", { truncated: true }, [t.truncated], [t.roadmapEmpty]],
    [
      "a failed refresh with its last good items",
      { degrade: { failure_reason: "rate_limited", last_error: "429", at: "2026-12-18T10:00:00Z" } },
      [t.stale("Linear is limiting requests", formatWhen("2026-12-18T10:00:00Z", "en")), "ENG-2 · Work ENG-2"],
      [t.roadmapEmpty],
    ],
    [
      "a failed refresh for a reason not named yet",
      { degrade: { failure_reason: "gateway_timeout", last_error: "504", at: "2026-12-18T10:00:00Z" } },
      [t.stale("an unknown failure", formatWhen("2026-12-18T10:00:00Z", "en"))],
      [t.roadmapEmpty],
    ],
  ])("tells a roadmap %s", async (_name, over, shown, absent) => {
    await engineering({ engineering_roadmap: () => roadmap(over) }, null);
    const panel = screen.getByRole("region", { name: t.roadmap });
    for (const text of shown) expect(within(panel).getByText(text, { exact: false })).toBeTruthy();
    for (const text of absent) expect(within(panel).queryByText(text)).toBeNull();
  });

  it("links a never-connected roadmap to Connect", async () => {
    await engineering({ engineering_roadmap: () => roadmap({ items: [], reason: "not_configured" }) }, null);
    expect(screen.getByRole("link", { name: t.connectLinear }).getAttribute("href")).toBe("/connect/");
  });

  it("shows the guard chain as sent, and an empty chain as real state", async () => {
    await engineering({
      engineering_roadmap: () => roadmap(),
      engineering_guard_chain: () => ({
        tenant_id: "acme",
        guards: [
          { name: "pii", description: "Masks personal data", enabled: true, order: 1, builtin: true },
          { name: "budget", description: "Stops runaway spend", enabled: false, order: 2, builtin: false },
        ],
      }),
    }, null);
    const rows = within(screen.getByRole("list", { name: t.guards })).getAllByRole("listitem").map((r) => r.querySelector("strong")?.textContent);
    expect(rows).toEqual(["Personal data masking · on · built in", "Budget · off"]);
    screen.getByRole("region", { name: t.guards });
  });

  it.each([
    ["en", "Personal data masking · on · built in", "Masks personal data before a model sees it"],
    ["es", "Enmascarado de datos personales · activa · integrada", "Enmascara los datos personales antes de que un modelo los vea"],
  ] as const)("names a built-in guard and says what it does in %s; another guard keeps the runtime's words", async (language, title, description) => {
    writeStored(StorageKeys.localePreference, language);
    try {
      await engineering({
        engineering_roadmap: () => roadmap(),
        engineering_guard_chain: () => ({
          tenant_id: "acme",
          guards: [
            { name: "pii_redaction", description: "Masks personal data before a model sees it", enabled: true, order: 20, builtin: true },
            { name: "budget", description: "Stops runaway spend", enabled: false, order: 30, builtin: false },
          ],
        }),
      }, null);
      const rows = within(screen.getByRole("list", { name: teamTexts[language].guards })).getAllByRole("listitem");
      expect(rows[0].querySelector("strong")?.textContent).toBe(title);
      expect(rows[0].textContent).toContain(description);
      expect(rows[1].textContent).toContain("Stops runaway spend");
      expect(document.body.textContent).not.toMatch(/Pii redaction/i);
    } finally {
      writeStored(StorageKeys.localePreference, "en");
    }
  });

  it.each([
    [
      "en",
      true,
      "Run recording · on · built in",
      "Writes every run to this workspace's activity log.",
    ],
    [
      "en",
      false,
      "Run recording · off · built in",
      "Off for this workspace. When on, it writes every run to this workspace's activity log.",
    ],
    [
      "es",
      false,
      "Registro de ejecuciones · inactiva · integrada",
      "Inactiva en este espacio. Cuando está activa, anota cada ejecución en el registro de actividad de este espacio.",
    ],
    [
      "es",
      true,
      "Registro de ejecuciones · activa · integrada",
      "Anota cada ejecución en el registro de actividad de este espacio.",
    ],
  ] as const)("in %s names the guard that records runs for what it does (on: %s), never as an activity log that is off", async (language, enabled, title, said) => {
    writeStored(StorageKeys.localePreference, language);
    try {
      await engineering({
        engineering_roadmap: () => roadmap(),
        engineering_guard_chain: () => ({
          tenant_id: "acme",
          guards: [{ name: "audit_log_injector", description: "Writes every run to the audit log", enabled, order: 30, builtin: true }],
        }),
      }, null);
      const row = within(screen.getByRole("list", { name: teamTexts[language].guards })).getByRole("listitem");
      expect(row.querySelector("strong")?.textContent).toBe(title);
      expect(row.querySelector(".muted")?.textContent).toBe(said);
      expect(row.textContent).not.toMatch(/Activity log ·|Registro de actividad ·|audit log/);
    } finally {
      writeStored(StorageKeys.localePreference, "en");
    }
  });

  it("says a workspace with no guards has none", async () => {
    await engineering({ engineering_roadmap: () => roadmap() }, null);
    expect(within(screen.getByRole("region", { name: t.guards })).getByText(t.guardsEmpty)).toBeTruthy();
  });

  it("shows a refused read as a sentence, never the raw text", async () => {
    await engineering({ engineering_roadmap: () => { throw "runtime error: runtime unreachable: timed out"; } }, null);
    const panel = screen.getByRole("region", { name: t.roadmap });
    expect(within(panel).getByRole("alert").textContent).toContain(t.unreachable);
    expect(within(panel).queryByText(/runtime error/)).toBeNull();
  });
});

describe("the ship panel", () => {
  const status = { is_repo: true, branch: "velmoria/t1", remote_url: "https://***@github.com/acme/app.git", repo_root: "/data/wt/t1", ahead: 1, behind: 0 };

  it("without a thread checkout says how to get one and reads nothing", async () => {
    const bridge = await engineering({ engineering_roadmap: () => roadmap() }, null);
    expect(screen.getByText(t.shipNoCheckout)).toBeTruthy();
    expect(bridge.callsOf("ship_status")).toEqual([]);
  });

  it("says a checkout that is not a repository is one", async () => {
    await engineering({ engineering_roadmap: () => roadmap(), ship_status: () => ({ ...status, is_repo: false, branch: null, remote_url: null, ahead: null, behind: null }) });
    expect(screen.getByText(t.shipNotRepo)).toBeTruthy();
    expect(screen.queryByRole("button", { name: t.commit })).toBeNull();
  });

  it("commits exactly the chosen files on the thread's branch, then publishes and links the pull request", async () => {
    const bridge = await engineering({
      engineering_roadmap: () => roadmap(),
      ship_status: () => status,
      ship_commit: () => ({ branch: "velmoria/t1", sha: "0123456789abcdef0123" }),
      ship_publish: () => ({ branch: "velmoria/t1", pushed: true, pr_url: "https://github.com/acme/app/pull/7", compare_url: null, note: null }),
      open_external_url: () => null,
    });
    const ship = screen.getAllByRole("region", { name: t.ship })[0];
    expect(within(ship).getByText("Pushes to https://***@github.com/acme/app.git")).toBeTruthy();
    expect(within(ship).getByText("1 ahead, 0 behind")).toBeTruthy();
    fireEvent.change(within(ship).getByRole("textbox", { name: t.files }), { target: { value: "src/a.ts\n\n-odd name.ts\n" } });
    fireEvent.change(within(ship).getByRole("textbox", { name: t.message }), { target: { value: "Fix the thing" } });
    fireEvent.click(within(ship).getByRole("button", { name: t.commit }));
    await act(() => flush(10));
    expect(bridge.callsOf("ship_commit")).toEqual([{ workspaceRoot: "/data/wt/t1", branch: "velmoria/t1", message: "Fix the thing", paths: ["src/a.ts", "-odd name.ts"] }]);
    expect(within(ship).getByText("Committed 0123456789ab on velmoria/t1.")).toBeTruthy();
    fireEvent.change(within(ship).getByRole("textbox", { name: t.title }), { target: { value: "Fix" } });
    fireEvent.click(within(ship).getByRole("button", { name: t.publish }));
    await act(() => flush(10));
    expect(bridge.callsOf("ship_publish")).toEqual([{ workspaceRoot: "/data/wt/t1", branch: "velmoria/t1", title: "Fix", body: "" }]);
    fireEvent.click(within(ship).getByRole("link", { name: t.openPr }));
    await act(() => flush(5));
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://github.com/acme/app/pull/7" }]);
    // Each step reads the status again.
    expect(bridge.callsOf("ship_status")).toHaveLength(3);
  });

  it("without a pull request offers the compare page and says why", async () => {
    await engineering({
      engineering_roadmap: () => roadmap(),
      ship_status: () => status,
      ship_publish: () => ({ branch: "velmoria/t1", pushed: true, pr_url: null, compare_url: "https://github.com/acme/app/compare/velmoria/t1?expand=1", note: "gh is not installed" }),
    });
    const ship = screen.getAllByRole("region", { name: t.ship })[0];
    fireEvent.change(within(ship).getByRole("textbox", { name: t.title }), { target: { value: "Fix" } });
    fireEvent.click(within(ship).getByRole("button", { name: t.publish }));
    await act(() => flush(10));
    expect(within(ship).getByRole("link", { name: t.openCompare }).getAttribute("href")).toBe("https://github.com/acme/app/compare/velmoria/t1?expand=1");
    expect(within(ship).getByText("gh is not installed")).toBeTruthy();
    expect(within(ship).queryByRole("link", { name: t.openPr })).toBeNull();
  });

  it("shows a refused publish as a sentence", async () => {
    await engineering({
      engineering_roadmap: () => roadmap(),
      ship_status: () => status,
      ship_publish: () => {
        throw "refusing to push to a local repository";
      },
    });
    const ship = screen.getAllByRole("region", { name: t.ship })[0];
    fireEvent.change(within(ship).getByRole("textbox", { name: t.title }), { target: { value: "Fix" } });
    fireEvent.click(within(ship).getByRole("button", { name: t.publish }));
    await act(() => flush(10));
    expect(within(ship).getByRole("alert").textContent).toBe("That did not work: refusing to push to a local repository");
  });

  it.each([
    ["a\nb", ["a", "b"]],
    ["a\r\n\r\n  \nb c", ["a", "b c"]],
    ["", []],
    [" lead", [" lead"]],
  ])("chosen paths of %j", (text, paths) => expect(chosenPaths(text)).toEqual(paths));
});

describe("the roadmap canvas", () => {
  function wish(id: string, over: Partial<WishRecordDto>): WishRecordDto {
    return {
      id, tenant_id: "acme", author: "u1", raw_text: `wish ${id}`, lane: null, status: "open", triage_metadata: null, destination: null,
      watercooler_room_id: null, build_id: null, catalog_item_id: null, created_at: "2026-12-01", updated_at: "2026-12-01", demand_count: 1, published_plan: null, ...over,
    };
  }

  it("shows the committed order beside the wishes ready to build", async () => {
    installBridge({
      engineering_roadmap: () => roadmap(),
      wish_list: () => [wish("w1", { lane: "build", demand_count: 3 }), wish("w2", { lane: "build", build_id: "b1" }), wish("w3", { lane: "signal" }), wish("w4", { lane: null })],
    });
    render(
      <LocaleProvider>
        <RoadmapCanvas tenantId="acme" />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    expect(within(screen.getByRole("list", { name: t.roadmap })).getAllByRole("listitem")).toHaveLength(2);
    const ready = within(screen.getByRole("list", { name: t.wishesToBuild })).getAllByRole("listitem").map((li) => li.textContent);
    expect(ready).toEqual(["wish w13 people want thisOpen"]);
  });

  it("leads each waiting wish to the wishes page, and files a new one in place", async () => {
    const bridge = installBridge({
      engineering_roadmap: () => roadmap(),
      wish_list: () => [wish("w 1", { lane: "build" })],
      wish_submit: () => ({ wish: wish("w9", { status: "submitted" }) }),
    });
    render(
      <LocaleProvider>
        <RoadmapCanvas tenantId="acme" />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    const ready = within(screen.getByRole("list", { name: t.wishesToBuild }));
    expect(ready.getByRole("link").getAttribute("href")).toBe("/wishes/?wish=w%201");
    expect(screen.getByRole("link", { name: t.allWishes }).getAttribute("href")).toBe("/wishes/");
    fireEvent.click(screen.getByRole("button", { name: t.fileWish }));
    fireEvent.change(screen.getByTestId("wish-text"), { target: { value: "Export to CSV" } });
    fireEvent.click(screen.getByRole("button", { name: "File it" }));
    await act(() => flush(10));
    expect(bridge.callsOf("wish_submit")).toEqual([{ tenantId: "acme", rawText: "Export to CSV" }]);
    expect(bridge.callsOf("wish_list")).toHaveLength(2);
  });

  it("opens a wish in place: one waiting for triage is triaged, one ready to build has its build recorded", async () => {
    const submitted = wish("w5", { status: "submitted", raw_text: "Dark mode" });
    const building = wish("w6", { lane: "build", status: "triaged", raw_text: "Bulk export" });
    const bridge = installBridge({
      engineering_roadmap: () => roadmap(),
      wish_list: () => [submitted, building],
      wish_get: (args) => ((args as { wishId: string }).wishId === "w5" ? submitted : building),
    });
    render(
      <LocaleProvider>
        <RoadmapCanvas tenantId="acme" />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    const triage = within(screen.getByRole("list", { name: t.wishesToTriage }));
    expect(triage.getAllByRole("listitem").map((li) => li.querySelector("a")?.textContent)).toEqual(["Dark mode"]);
    fireEvent.click(triage.getByRole("button", { name: "Open" }));
    await act(() => flush(10));
    expect(bridge.callsOf("wish_get")).toEqual([{ tenantId: "acme", wishId: "w5" }]);
    expect(screen.getByTestId("wish-triage")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("list", { name: t.wishesToBuild })).getByRole("button", { name: "Open" }));
    await act(() => flush(10));
    expect(bridge.callsOf("wish_get")).toEqual([{ tenantId: "acme", wishId: "w5" }, { tenantId: "acme", wishId: "w6" }]);
    // The build lane's panel: a run on the wish, whose outcome is recorded against it.
    expect(screen.queryByTestId("wish-triage")).toBeNull();
    expect(screen.getByRole("button", { name: "Build this" })).toBeTruthy();
  });

  it("says when no wish is waiting", async () => {
    installBridge({ engineering_roadmap: () => roadmap(), wish_list: () => [wish("w2", { lane: "build", build_id: "b1" })] });
    render(
      <LocaleProvider>
        <RoadmapCanvas tenantId="acme" />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    expect(screen.getByText(t.noWishes)).toBeTruthy();
  });

  it.each<[Partial<WishRecordDto>, boolean]>([
    [{ lane: "build", build_id: null }, true],
    [{ lane: "build", build_id: "b" }, false],
    [{ lane: "account", build_id: null }, false],
    [{ lane: null, build_id: null }, false],
  ])("ready to build %j → %s", (over, ready) => expect(readyToBuild(wish("w", over))).toBe(ready));

  it.each<[Partial<EngineeringRoadmap>, string]>([
    [{ items: [], reason: "not_configured" }, "not_configured"],
    [{ items: [], reason: "no_items" }, "no_items"],
    [{ items: [], reason: null }, "empty"],
    [{ reason: "no_items" }, "items"],
  ])("roadmap notice %j", (over, kind) => expect(roadmapNotice(roadmap(over)).kind).toBe(kind));
});
