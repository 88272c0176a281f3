import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, ErrorMessage, TextField } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { useSyncFailureWords } from "../../lib/labels/sync-failure";
import { useSyncSummaryWords } from "../../lib/labels/sync-summary";
import { useLoad } from "../../lib/use-load";
import { connectors, type ConnectorIngestionRules, type ConnectorSyncState } from "../../onboarding/connectors";
import { LoadView } from "../parts";
import {
  applyRulesEdit,
  followRuns,
  isAuthoritative,
  readFolderRefusal,
  RUN_POLL_MS,
  rulesEditOf,
  runsToFollow,
  totalProgress,
  type FollowDeps,
  type FollowedRun,
  type RulesEdit,
} from "./sync-model";
import { syncTexts } from "./sync-texts";
import { FailureText } from "../../components/FailureText";

type S = (typeof syncTexts)["en"];

const realDeps: FollowDeps = { now: () => Date.now(), wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) };

function RulesForm({ tenantId, source, rules, t }: { tenantId: string; source: string; rules: ConnectorIngestionRules; t: S }) {
  const [stored, setStored] = useState(rules);
  const [edit, setEdit] = useState<RulesEdit>(() => rulesEditOf(rules));
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<{ ok: boolean; text: string } | null>(null);
  const set = (patch: Partial<RulesEdit>) => setEdit((e) => ({ ...e, ...patch }));

  const save = async (e: FormEvent) => {
    e.preventDefault();
    const next = applyRulesEdit(stored, edit);
    if ("problem" in next) {
      setNotice({ ok: false, text: next.problem === "days" ? t.badDays : t.badCap });
      return;
    }
    setBusy(true);
    try {
      const answer = await connectors.ingestionSet(tenantId, source, next);
      if (answer.status === "ok") {
        setStored(answer.data);
        setEdit(rulesEditOf(answer.data));
        setNotice({ ok: true, text: t.rulesSaved });
      } else {
        const folder = readFolderRefusal(answer.error);
        setNotice({
          ok: false,
          text: folder ? [t.folderCode(folder.code), folder.folders.length ? t.foldersNamed(folder.folders.join(", ")) : ""].join(" ").trim() : answer.error,
        });
      }
    } catch (err) {
      setNotice({ ok: false, text: errorText(err) });
    } finally {
      setBusy(false);
    }
  };

  const id = `${source}-rules`;
  return (
    <form className="stack ingestion-rules" onSubmit={(e) => void save(e)}>
      <label className="check">
        <input type="checkbox" checked={edit.smartDefaults} onChange={(e) => set({ smartDefaults: e.target.checked })} /> {t.smartDefaults}
      </label>
      <TextField id={`${id}-days`} label={t.sinceDays} inputMode="numeric" value={edit.sinceDays} onChange={(e) => set({ sinceDays: e.target.value })} />
      <TextField id={`${id}-cap`} label={t.maxItems} inputMode="numeric" value={edit.maxItems} onChange={(e) => set({ maxItems: e.target.value })} />
      <TextField id={`${id}-layer`} label={t.layer} value={edit.layer} onChange={(e) => set({ layer: e.target.value })} />
      {source === "drive" && (
        <label className="field">
          <span>{t.driveFolders}</span>
          <textarea
            rows={3}
            value={edit.folders ?? (stored.folder_ids ?? []).join("\n")}
            onChange={(e) => set({ folders: e.target.value })}
          />
        </label>
      )}
      <div className="row">
        <Button type="submit" busy={busy}>
          {t.saveRules}
        </Button>
      </div>
      {notice && <p className={notice.ok ? "muted" : "field-error"} role={notice.ok ? "status" : "alert"}><FailureText text={notice.text} /></p>}
    </form>
  );
}

function StateView({ state, t }: { state: ConnectorSyncState | null; t: S }) {
  if (!state) return <p className="muted">{t.neverSynced}</p>;
  const summary = state.adapter_summary;
  const words = useSyncSummaryWords();
  const projection = summary?.projection ?? {};
  const gaps = summary?.scope_gaps ?? [];
  return (
    <div className="sync-state">
      <p className="muted">
        {t.lastSync(state.status, state.items_fetched, state.chunks_upserted)}
      </p>
      {state.last_error && <p className="field-error"><FailureText text={state.last_error} /></p>}
      {Object.keys(projection).length > 0 && <p className="muted">{t.projection(words.counts(projection))}</p>}
      {gaps.length > 0 && <p className="muted">{t.scopeGaps(words.gaps(gaps))}</p>}
      {summary?.hit_cap === true && <p className="muted">{t.hitCap}</p>}
    </div>
  );
}

type Sync =
  | { step: "idle" }
  | { step: "running"; runs: FollowedRun[] }
  | { step: "done"; runs: FollowedRun[]; failed: string | null }
  | { step: "still"; runs: FollowedRun[] }
  | { step: "error"; text: string };

function RunsView({ runs, t }: { runs: FollowedRun[]; t: S }) {
  const total = totalProgress(runs);
  return (
    <div className="sync-progress" aria-live="polite">
      <p>{t.progress(total.fetched, total.kept, total.chunks)}</p>
      <ul className="plain-list">
        {runs.map((r) => (
          <li key={r.runId} className="muted">
            {t.runState(r.label ?? t.thisSource, r.job?.state ?? "queued")}
          </li>
        ))}
      </ul>
    </div>
  );
}

/** "Sync now" for one source: an authoritative run followed by run id, or the bootstrap sync with its state. */
function SyncNow({ tenantId, source, deps, t }: { tenantId: string; source: string; deps: FollowDeps; t: S }) {
  const c = useTexts(common);
  const [sync, setSync] = useState<Sync>({ step: "idle" });
  const [tick, setTick] = useState(0);
  const [polled, setPolled] = useState<ConnectorSyncState | null | undefined>(undefined);
  // Authoritative sources are followed by run id; the others show the bootstrap sync's state.
  const state = useLoad(() => connectors.syncState(tenantId, source), [tenantId, source, tick], !isAuthoritative(source));
  const mine = useRef(0);
  useEffect(() => () => void (mine.current += 1), []);

  const runAuthoritative = async (live: () => boolean) => {
    const ack = await connectors.syncAuthoritative(tenantId, source);
    if (!live()) return;
    if (ack.status === "error") return setSync({ step: "error", text: ack.error });
    const runs = runsToFollow(ack.data);
    setSync({ step: "running", runs });
    let last = runs;
    const end = await followRuns(
      runs,
      async (r) => {
        const answer = await connectors.syncAuthoritativeStatus(tenantId, source, r.runId, r.accountId).catch(() => null);
        return answer?.status === "ok" ? answer.data : null;
      },
      (next) => {
        last = next;
        setSync({ step: "running", runs: next });
      },
      deps,
      live,
    );
    if (end === "stopped") return;
    if (end === "still-syncing") return setSync({ step: "still", runs: last });
    const failed = last.find((r) => r.job && r.job.state !== "succeeded");
    setSync({ step: "done", runs: last, failed: failed ? (failed.job?.result?.failure_reason ?? failed.job?.state ?? null) : null });
  };

  const runBootstrap = async (live: () => boolean) => {
    setSync({ step: "running", runs: [] });
    // The state moves while the run goes on; the trigger answers when it is over.
    let going = true;
    void (async () => {
      while (going && live()) {
        await deps.wait(RUN_POLL_MS);
        if (!going || !live()) return;
        const answer = await connectors.syncState(tenantId, source).catch(() => null);
        if (going && live() && answer?.status === "ok") setPolled(answer.data);
      }
    })();
    const result = await connectors.syncTrigger(tenantId, source).finally(() => (going = false));
    if (!live()) return;
    if (result.status === "error") return setSync({ step: "error", text: result.error });
    setSync({ step: "done", runs: [], failed: result.data.error });
    setPolled(undefined);
    setTick((n) => n + 1);
  };

  const start = async () => {
    const run = ++mine.current;
    const live = () => mine.current === run;
    try {
      await (isAuthoritative(source) ? runAuthoritative(live) : runBootstrap(live));
    } catch (err) {
      if (live()) setSync({ step: "error", text: errorText(err) });
    }
  };

  const why = useSyncFailureWords();
  const running = sync.step === "running";
  return (
    <div className="stack sync-now">
      <div className="row">
        <Button busy={running} onClick={() => void start()}>
          {t.syncNow}
        </Button>
        {running && <progress aria-label={t.syncing} />}
      </div>
      {(sync.step === "running" || sync.step === "done" || sync.step === "still") && sync.runs.length > 0 && <RunsView runs={sync.runs} t={t} />}
      {sync.step === "done" && <p role="status">{sync.failed ? t.syncFailed(why(sync.failed)) : t.syncDone}</p>}
      {sync.step === "still" && <p role="status">{t.stillSyncing}</p>}
      {sync.step === "error" && <ErrorMessage text={sync.text} onRetry={() => void start()} retryLabel={c.tryAgain} />}
      {!isAuthoritative(source) &&
        (polled !== undefined ? <StateView state={polled} t={t} /> : <LoadView load={state}>{(s) => <StateView state={s} t={t} />}</LoadView>)}
    </div>
  );
}

/** The sync parts of one source on its card: the rules editor and "Sync now". */
export function SourceSync({ tenantId, source, title, deps = realDeps }: { tenantId: string; source: string; title: string | null; deps?: FollowDeps }) {
  const t = useTexts(syncTexts);
  const [open, setOpen] = useState(false);
  const rules = useLoad(() => connectors.ingestionGet(tenantId, source), [tenantId, source], open);
  return (
    <section className="stack source-sync" data-sync-source={source}>
      {title && <h4>{title}</h4>}
      <SyncNow tenantId={tenantId} source={source} deps={deps} t={t} />
      <div className="row">
        <Button kind="ghost" onClick={() => setOpen((v) => !v)}>
          {open ? t.hideRules : t.rules}
        </Button>
      </div>
      {open && <LoadView load={rules}>{(r) => <RulesForm tenantId={tenantId} source={source} rules={r} t={t} />}</LoadView>}
    </section>
  );
}
