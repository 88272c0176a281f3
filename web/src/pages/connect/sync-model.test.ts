import { describe, expect, it } from "vitest";
import type { ConnectorDocumentSyncJob, ConnectorIngestionRules, PersonRoutingReviewItem } from "../../onboarding/connectors";
import {
  applyRulesEdit,
  draftsWith,
  followRuns,
  hintChoices,
  readFolderRefusal,
  RUN_POLL_MS,
  rulesEditOf,
  runsToFollow,
  STILL_SYNCING_MS,
  totalProgress,
  type FollowedRun,
} from "./sync-model";

const RUN = "0".repeat(32);
const ACC = "a".repeat(32);

const rules = (extra: Partial<ConnectorIngestionRules> = {}): ConnectorIngestionRules => ({
  source: "drive",
  smart_defaults_enabled: true,
  extra_allow: [],
  extra_block: ["*.tmp"],
  since_days: 365,
  max_items_per_sync: 500,
  target_layer: "company",
  owner_user_id: null,
  ...extra,
});

const job = (state: ConnectorDocumentSyncJob["state"], fetched = 0): ConnectorDocumentSyncJob => ({
  run_id: RUN,
  tenant_id: "ws1",
  source: "drive",
  state,
  progress: { items_fetched: fetched, items_filtered_in: fetched, items_filtered_out: 0, chunks_upserted: fetched * 2 },
  result: null,
});

describe("rules edits", () => {
  it.each([
    ["untouched folders stay absent", rules(), null, undefined],
    ["untouched folders go back as read", rules({ folder_ids: ["f1", "f2"] }), null, ["f1", "f2"]],
    ["an emptied field clears the scope", rules({ folder_ids: ["f1"] }), "  ", []],
    ["edited folders are split on lines and commas", rules(), "f1\nf2, f3", ["f1", "f2", "f3"]],
  ])("%s", (_, read, folders, expected) => {
    const next = applyRulesEdit(read, { ...rulesEditOf(read), folders });
    expect("problem" in next).toBe(false);
    const stored = next as ConnectorIngestionRules;
    expect(stored.folder_ids).toEqual(expected);
    expect("folder_ids" in stored).toBe(expected !== undefined);
    // What the member did not edit is sent as read.
    expect(stored.extra_block).toEqual(["*.tmp"]);
  });

  it.each([
    ["days", { sinceDays: "ten" }],
    ["days", { sinceDays: "-3" }],
    ["cap", { maxItems: "1.5" }],
  ])("refuses a %s value that is not a whole number", (problem, patch) => {
    expect(applyRulesEdit(rules(), { ...rulesEditOf(rules()), ...patch })).toEqual({ problem });
  });

  it("takes the edited numbers, switch and layer", () => {
    const next = applyRulesEdit(rules(), { smartDefaults: false, sinceDays: " 30 ", maxItems: "50", layer: "personal", folders: null });
    expect(next).toEqual({ ...rules(), smart_defaults_enabled: false, since_days: 30, max_items_per_sync: 50, target_layer: "personal" });
  });
});

describe("folder-scope refusals", () => {
  it.each([
    ["tenant error: team_folders_unreadable:a1,e_5-", { code: "team_folders_unreadable", folders: ["a1", "e_5-"] }],
    ["tenant error: team_folders_whole_drive", { code: "team_folders_whole_drive", folders: [] }],
    ["tenant error: folder_scope_change_requires_operator", { code: "folder_scope_change_requires_operator", folders: [] }],
    ["tenant error: runtime returned 409: team_folders_unreadable", null],
    ["tenant error: team_folders_later", null],
  ])("%s", (error, expected) => {
    expect(readFolderRefusal(error)).toEqual(expected);
  });
});

describe("following runs", () => {
  const clock = () => {
    const c = { at: 0, waits: [] as number[] };
    return { c, deps: { now: () => c.at, wait: async (ms: number) => void (c.waits.push(ms), (c.at += ms)) } };
  };

  it("follows each account's run and stops when every one is final", async () => {
    const runs = runsToFollow({
      run_id: RUN,
      tenant_id: "ws1",
      source: "drive",
      state: "queued",
      reused: false,
      account_id: null,
      account_label: null,
      is_primary: null,
      accounts: [
        { account_id: ACC, account_label: "Work", is_primary: true, run_id: "1".repeat(32), state: "queued", reused: false },
        { account_id: null, account_label: null, is_primary: null, run_id: "2".repeat(32), state: "running", reused: true },
      ],
    });
    expect(runs.map((r) => [r.runId, r.accountId])).toEqual([
      ["1".repeat(32), ACC],
      ["2".repeat(32), null],
    ]);
    const script: Record<string, (ConnectorDocumentSyncJob | null)[]> = {
      ["1".repeat(32)]: [job("running", 10), null, job("succeeded", 40)],
      ["2".repeat(32)]: [job("failed", 5)],
    };
    const asked: string[] = [];
    const seen: FollowedRun[][] = [];
    const { c, deps } = clock();
    const end = await followRuns(
      runs,
      async (r) => {
        asked.push(r.runId);
        return script[r.runId].shift() ?? null;
      },
      (next) => seen.push(next),
      deps,
      () => true,
    );
    expect(end).toBe("done");
    expect(c.waits.every((ms) => ms === RUN_POLL_MS)).toBe(true);
    // The failed run is not asked again; a status that could not be read keeps the last state.
    expect(asked.filter((id) => id === "2".repeat(32))).toHaveLength(1);
    expect(seen[1][0].job?.state).toBe("running");
    expect(totalProgress(seen[seen.length - 1])).toEqual({ fetched: 45, kept: 45, chunks: 90 });
  });

  it("copes with a runtime that leaves out the optional keys", async () => {
    // No accounts, no account label: the one run of the workspace's source.
    expect(runsToFollow({ run_id: RUN, tenant_id: "ws1", source: "drive", state: "queued", reused: false })).toEqual([
      { runId: RUN, accountId: null, label: null, job: null },
    ]);
    // A run whose progress, or one of whose counters, is not reported yet counts as nothing so far.
    const bare: ConnectorDocumentSyncJob = { ...job("running"), progress: undefined };
    const partial: ConnectorDocumentSyncJob = { ...job("running"), progress: { items_fetched: 7 } };
    const runs = [bare, partial].map((j) => ({ runId: RUN, accountId: null, label: null, job: j }));
    expect(totalProgress(runs)).toEqual({ fetched: 7, kept: 0, chunks: 0 });
  });

  it("says it is still syncing after five minutes without a final state", async () => {
    const { c, deps } = clock();
    const end = await followRuns([{ runId: RUN, accountId: null, label: null, job: null }], async () => job("running"), () => {}, deps, () => true);
    expect(end).toBe("still-syncing");
    expect(c.at).toBeGreaterThanOrEqual(STILL_SYNCING_MS);
    expect(c.at).toBeLessThan(STILL_SYNCING_MS + 2 * RUN_POLL_MS);
  });

  it("stops asking once the card is gone", async () => {
    const { deps } = clock();
    let asked = 0;
    const end = await followRuns([{ runId: RUN, accountId: null, label: null, job: null }], async () => (asked++, job("running")), () => {}, deps, () => asked < 2);
    expect(end).toBe("stopped");
    expect(asked).toBe(2);
  });
});

describe("routing drafts", () => {
  it("keeps stored rules by id and appends the new ones", () => {
    const rule = { id: RUN, predicate: { kind: "domain", value: "a.example" }, target_tenant_id: "t1", created_at: "x", created_by: "y" };
    expect(draftsWith([rule], [{ predicate: { kind: "label", value: "L" }, target_tenant_id: "t2" }])).toEqual([
      { id: RUN, predicate: rule.predicate, target_tenant_id: "t1" },
      { predicate: { kind: "label", value: "L" }, target_tenant_id: "t2" },
    ]);
  });

  it("offers an item's hints kind by kind", () => {
    const item = { hints: { label: ["L"], domain: ["a.example", "b.example"], thread_participant: ["p@a.example"] } } as unknown as PersonRoutingReviewItem;
    expect(hintChoices(item)).toEqual([
      { kind: "domain", value: "a.example" },
      { kind: "domain", value: "b.example" },
      { kind: "thread_participant", value: "p@a.example" },
      { kind: "label", value: "L" },
    ]);
  });
});
