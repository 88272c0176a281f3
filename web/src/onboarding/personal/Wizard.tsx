import { Search } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { Button, ErrorMessage } from "../../components/ui";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { commands, type FirstProofBrief } from "../../generated/commands";
import { call, errorText } from "../../lib/ipc";
import { useSyncFailureWords } from "../../lib/labels/sync-failure";
import { openInBrowser } from "../browser";
import { syncFailureSentence, syncFailureTexts } from "../connect-card";
import { connectors, FINAL_SYNC_STATES, type ConnectorSyncState } from "../connectors";
import type { RetrievalResponse } from "../team-member-model";
import {
  CLAUDE_POLL_MS,
  FIRST_PROOF_POLLS,
  FIRST_PROOF_POLL_MS,
  SYNC_POLL_MS,
  SYNC_STALL_MS,
  WIZARD_SOURCES,
  type WizardSource,
} from "./model";
import { WizardScope, type ScopeChoice } from "./WizardScope";
import { useMounted } from "./shared";
import { BriefBody, DeviceBuild, offersDeviceBuild } from "../../pages/brief/FirstProofView";
import { personalTexts, wizardLabelTexts } from "./texts";

export type WizardStep = "welcome" | "connect" | "scope" | "sync";
const STEPS: WizardStep[] = ["welcome", "connect", "scope", "sync"];
const GOOGLE: WizardSource[] = ["gmail", "calendar", "drive"];
const CONNECT_WAIT_MS = 300_000;

type Row =
  | { step: "idle" }
  | { step: "connecting" }
  | { step: "connected" }
  | { step: "coming-soon" }
  | { step: "failed"; reason: string };

type SourceSync = { state: ConnectorSyncState | null; failed: string | null };

function providerOf(source: WizardSource): string {
  return GOOGLE.includes(source) ? "google" : source;
}

export interface WizardOutcome {
  connected: WizardSource[];
  filling: boolean;
}

/** The wizard's step bar; the AI step shows it too, so the member still sees where she is. */
export function WizardStepper({ step }: { step: WizardStep }) {
  const t = useTexts(personalTexts);
  return (
    <ol className="stepper">
      {STEPS.map((s) => (
        <li key={s} aria-current={s === step ? "step" : undefined}>
          {{ welcome: t.welcomeStep, connect: t.connectStep, scope: t.scopeStep, sync: t.syncStep }[s]}
        </li>
      ))}
    </ol>
  );
}

/** The four-step wizard: what to bring in, connect it, how much, then the first sync. */
export function Wizard({
  jump = null,
  tenantId,
  initialStep,
  preselected,
  showAiOnFirstSync,
  onAiStep,
  onExit,
  onSkip,
}: {
  /** Moves a mounted wizard to a step (each new value once). */
  jump?: { step: WizardStep; n: number } | null;
  tenantId: string | null;
  initialStep: WizardStep;
  preselected: WizardSource[] | null;
  showAiOnFirstSync: boolean;
  onAiStep: () => void;
  onExit: (outcome: WizardOutcome) => void;
  onSkip: () => void;
}) {
  const t = useTexts(personalTexts);
  const wizardLabels = useTexts(wizardLabelTexts);
  const c = useTexts(common);
  const failureTexts = useTexts(syncFailureTexts);
  const why = useSyncFailureWords();
  const { language } = useLocale();
  const mounted = useMounted();
  const [step, setStep] = useState<WizardStep>(initialStep);
  useEffect(() => {
    if (jump) setStep(jump.step);
  }, [jump]);
  const [chosen, setChosen] = useState<WizardSource[]>(
    () => preselected ?? WIZARD_SOURCES.filter((s) => s.defaultChosen).map((s) => s.id),
  );
  const [configured, setConfigured] = useState<Record<string, boolean> | "failed" | null>(null);
  const [checkAttempt, setCheckAttempt] = useState(0);
  const [googleChecked, setGoogleChecked] = useState<WizardSource[]>(() => GOOGLE.filter((g) => (preselected ?? GOOGLE).includes(g)));
  const [rows, setRows] = useState<Record<string, Row>>({});
  const [connected, setConnected] = useState<WizardSource[]>([]);
  const [scope, setScope] = useState<ScopeChoice>({ days: 365, custom: "", smart: true });
  const { days, smart } = scope;
  const [more, setMore] = useState(false);
  const [sync, setSync] = useState<Record<string, SourceSync>>({});
  const syncRef = useRef(sync);
  syncRef.current = sync;
  const [stalled, setStalled] = useState(false);
  const [syncRun, setSyncRun] = useState(0);
  const aiShown = useRef(false);
  const [query, setQuery] = useState(t.firstSearch);
  const [searchResult, setSearchResult] = useState<{ answer: RetrievalResponse | null; error: string | null } | null>(null);
  const [brief, setBrief] = useState<FirstProofBrief | null>(null);
  // Bumped when the brief was built on this device, so it is read again.
  const [briefBuilt, setBriefBuilt] = useState(0);
  const briefRecorded = useRef(false);

  useEffect(() => {
    let live = true;
    setConfigured(null);
    call<Record<string, boolean>>("connector_oauth_configured")
      .then((answer) => {
        if (live) setConfigured(answer.status === "ok" ? answer.data : "failed");
      })
      .catch(() => live && setConfigured("failed"));
    return () => {
      live = false;
    };
  }, [checkAttempt]);

  const canConnect = (source: WizardSource) =>
    configured === null || configured === "failed" || configured[providerOf(source)] !== false;
  const oauthChosen = chosen.filter((s) => WIZARD_SOURCES.find((w) => w.id === s)?.oauth);
  // The chosen services, and every service the welcome step listed as not set up on this install,
  // so the connect step names the same services the welcome step did, each with why.
  const listed = WIZARD_SOURCES.filter((w) => w.oauth && (oauthChosen.includes(w.id) || (configured !== null && !canConnect(w.id)))).map((w) => w.id);
  const rowIds = useMemo(() => {
    const ids: string[] = [];
    if (listed.some((s) => GOOGLE.includes(s))) ids.push("google");
    for (const s of listed) if (!GOOGLE.includes(s)) ids.push(s);
    return ids;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [listed.join(",")]);

  // --- Connect ----------------------------------------------------------------------------------
  const watchers = useRef<Record<string, number>>({});
  const connectRow = async (row: string) => {
    if (!tenantId) {
      setRows((r) => ({ ...r, [row]: { step: "failed", reason: t.stateNotReady } }));
      return;
    }
    const sources: WizardSource[] = row === "google" ? googleChecked : [row as WizardSource];
    if (sources.length === 0) return;
    const mine = (watchers.current[row] ?? 0) + 1;
    watchers.current[row] = mine;
    const live = () => mounted.current && watchers.current[row] === mine;
    setRows((r) => ({ ...r, [row]: { step: "connecting" } }));
    const begun =
      row === "google"
        ? await connectors.googleOauthBegin(tenantId, sources).catch((e) => ({ status: "error" as const, error: errorText(e) }))
        : await connectors.oauthBegin(tenantId, row).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    if (!live()) return;
    if (begun.status === "error") return setRows((r) => ({ ...r, [row]: { step: "failed", reason: begun.error } }));
    if (!begun.data.configured || !begun.data.authorize_url) return setRows((r) => ({ ...r, [row]: { step: "coming-soon" } }));
    if (!(await openInBrowser(begun.data.authorize_url))) {
      if (live()) setRows((r) => ({ ...r, [row]: { step: "failed", reason: t.browserNotOpened } }));
      return;
    }
    const started = Date.now();
    const pending = new Set<WizardSource>(sources);
    while (pending.size > 0 && live()) {
      if (Date.now() - started > CONNECT_WAIT_MS) {
        setRows((r) => ({ ...r, [row]: { step: "failed", reason: t.browserTimeout } }));
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, CLAUDE_POLL_MS));
      for (const s of [...pending]) {
        const status = await connectors.oauthStatus(tenantId, s).catch(() => null);
        if (status?.status === "ok" && status.data.connected && status.data.expired !== true) pending.delete(s);
      }
    }
    if (!live()) return;
    setRows((r) => ({ ...r, [row]: { step: "connected" } }));
    setConnected((list) => [...new Set([...list, ...sources])]);
    track("personal_onboarding_source_connected", { source: row });
  };

  // --- Sync -------------------------------------------------------------------------------------
  const startSync = useCallback(
    async (only?: WizardSource) => {
      if (!tenantId) return;
      const targets = only ? [only] : connected;
      setSync((s) => ({ ...s, ...Object.fromEntries(targets.map((src) => [src, { state: null, failed: null }])) }));
      for (const source of targets) {
        const rules = await connectors.ingestionGet(tenantId, source).catch(() => null);
        if (rules?.status === "ok" && rules.data.target_layer === "personal" && rules.data.owner_user_id) {
          await connectors.ingestionSet(tenantId, source, { ...rules.data, since_days: days, smart_defaults_enabled: smart }).catch(() => null);
        }
        const triggered = await connectors.syncTrigger(tenantId, source).catch((e) => ({ status: "error" as const, error: errorText(e) }));
        if (!mounted.current) return;
        if (triggered.status === "error") setSync((s) => ({ ...s, [source]: { state: null, failed: triggered.error } }));
      }
      setSyncRun((n) => n + 1);
    },
    [tenantId, connected, days, smart, mounted],
  );

  useEffect(() => {
    if (step !== "sync" || syncRun === 0 || !tenantId) return;
    let live = true;
    const started = Date.now();
    let progressed = false;
    const timer = setInterval(async () => {
      const running = connected.filter((s) => {
        const entry = syncRef.current[s];
        return !entry?.failed && !(entry?.state && FINAL_SYNC_STATES.has(entry.state.status));
      });
      for (const source of running) {
        const answer = await connectors.syncState(tenantId, source).catch(() => null);
        if (!live) return;
        if (answer?.status !== "ok" || !answer.data) continue;
        const state = answer.data;
        if (state.status === "completed" || state.items_fetched > 0 || state.chunks_upserted > 0) progressed = true;
        setSync((s) => ({
          ...s,
          [source]: { state, failed: state.status === "failed" ? state.failure_reason ?? state.last_error ?? "failed" : null },
        }));
      }
      if (!progressed && Date.now() - started > SYNC_STALL_MS) setStalled(true);
    }, SYNC_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
    // The poll restarts for each sync run.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, syncRun, tenantId]);

  // The first brief: asked again while it is still filling, a bounded number of times.
  useEffect(() => {
    if (step !== "sync" || syncRun === 0 || !tenantId) return;
    let live = true;
    let polls = 0;
    const read = async () => {
      polls += 1;
      const answer = await commands.getFirstProof(tenantId).catch(() => null);
      if (!live || answer?.status !== "ok") return;
      setBrief(answer.data);
      if (answer.data.state === "ready" && (answer.data.observations?.length ?? 0) > 0 && !briefRecorded.current) {
        briefRecorded.current = true;
        void commands.recordFirstProofOpened(tenantId).catch(() => null);
      }
      if (answer.data.state === "ready") clearInterval(timer);
    };
    void read();
    const timer = setInterval(() => {
      if (polls >= FIRST_PROOF_POLLS) return clearInterval(timer);
      void read();
    }, FIRST_PROOF_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [step, syncRun, tenantId, briefBuilt]);

  const goToSync = () => {
    setStep("sync");
    void startSync();
    if (showAiOnFirstSync && !aiShown.current) {
      aiShown.current = true;
      onAiStep();
    }
  };

  const search = async (e: FormEvent) => {
    e.preventDefault();
    if (!tenantId || !query.trim()) return;
    const answer = await call<RetrievalResponse>("retrieve_query", { scopeId: tenantId, query: query.trim() }).catch((err) => ({
      status: "error" as const,
      error: errorText(err),
    }));
    if (!mounted.current) return;
    setSearchResult(answer.status === "ok" ? { answer: answer.data, error: null } : { answer: null, error: answer.error });
  };

  const failedCount = connected.filter((s) => sync[s]?.failed).length;
  const filling = connected.some((s) => !sync[s]?.state || sync[s]?.state?.status !== "completed");

  return (
    <div className="stack">
      <WizardStepper step={step} />

      {step === "welcome" && (
        <div className="stack">
          <h1>{t.welcomeTitle}</h1>
          <div className="choice-grid">
            {WIZARD_SOURCES.map((source) => {
              const unset = source.oauth && !canConnect(source.id);
              const disabled = !source.oauth || unset;
              // A source this install cannot sign in to is not shown as picked, and says why.
              const on = chosen.includes(source.id) && !disabled;
              return (
                <button
                  key={source.id}
                  type="button"
                  className={`choice-card${on ? " chosen" : ""}`}
                  aria-pressed={on}
                  disabled={disabled}
                  onClick={() => setChosen(on ? chosen.filter((x) => x !== source.id) : [...chosen, source.id])}
                >
                  <strong>{wizardLabels[source.id]}</strong>
                  {!source.oauth && <span className="badge">{t.comingSoon}</span>}
                  {unset && <span className="muted" data-testid="source-not-set-up">{t.signInNotSetUp}</span>}
                </button>
              );
            })}
          </div>
          {configured === "failed" && (
            <button type="button" className="link-button" onClick={() => setCheckAttempt((n) => n + 1)}>
              {t.couldNotCheck}
            </button>
          )}
          <Button kind="primary" disabled={oauthChosen.length === 0} onClick={() => setStep("connect")}>
            {c.continue}
          </Button>
        </div>
      )}

      {step === "connect" && (
        <div className="stack">
          <h1>{t.connectTitle}</h1>
          {rowIds.map((row) => {
            const state = rows[row] ?? { step: "idle" };
            const label = row === "google" ? "Google" : wizardLabels[row as WizardSource];
            // As on the welcome step: a service this install cannot sign in to is not picked, and says why.
            const unset = !canConnect(row === "google" ? "gmail" : (row as WizardSource));
            return (
              <div key={row} className="connect-card">
                <strong>{label}</strong>
                {row === "google" && (
                  <span className="row">
                    {GOOGLE.filter((g) => listed.includes(g)).map((g) => (
                      <label key={g} className="choice">
                        <input
                          type="checkbox"
                          checked={!unset && googleChecked.includes(g)}
                          disabled={unset}
                          onChange={(e) => {
                            const next = e.target.checked ? [...googleChecked, g] : googleChecked.filter((x) => x !== g);
                            if (next.length > 0) setGoogleChecked(next);
                          }}
                        />{" "}
                        {wizardLabels[g]}
                      </label>
                    ))}
                  </span>
                )}
                {unset && state.step === "idle" && (
                  <span className="muted" data-testid="source-not-set-up">
                    {t.signInNotSetUp}
                  </span>
                )}
                {!unset && state.step === "idle" && (
                  <Button onClick={() => void connectRow(row)} disabled={row === "google" && googleChecked.length === 0}>
                    {t.connect}
                  </Button>
                )}
                {state.step === "connecting" && <span role="status">{t.waitingBrowser}</span>}
                {state.step === "connected" && <span role="status">{t.connected}</span>}
                {state.step === "coming-soon" && (
                  <span>
                    <span className="badge">{t.comingSoon}</span> {t.notOnInstall(label)}
                  </span>
                )}
                {state.step === "failed" && (
                  <span role="alert">
                    {state.reason} <Button onClick={() => void connectRow(row)}>{c.tryAgain}</Button>
                  </span>
                )}
              </div>
            );
          })}
          {rowIds.includes("google") && googleChecked.length === 0 && <p className="field-error">{t.checkOneGoogle}</p>}
          <ul className="privacy">
            <li>{t.privacy1}</li>
            <li>{t.privacy2}</li>
            <li>{t.privacy3}</li>
          </ul>
          <Button kind="primary" onClick={() => setStep("scope")}>
            {connected.length > 0 ? c.continue : t.continueWithout}
          </Button>
        </div>
      )}

      {step === "scope" && <WizardScope choice={scope} onChoice={setScope} more={more} onMore={() => setMore(true)} onContinue={goToSync} />}

      {step === "sync" && (
        <div className="stack">
          <h1>{t.syncTitle}</h1>
          <ul className="list">
            {connected.map((source) => {
              const entry = sync[source];
              return (
                <li key={source} className="list-row">
                  <strong>{wizardLabels[source]}</strong>
                  {entry?.failed ? (
                    <span role="alert">
                      {entry.state?.status === "failed" ? syncFailureSentence(entry.state, failureTexts, language) : t.syncFailed(why(entry.failed))}{" "}
                      <Button onClick={() => void startSync(source)}>{c.tryAgain}</Button>
                    </span>
                  ) : entry?.state ? (
                    <span>{entry.state.status === "completed" ? t.syncDone(entry.state.items_fetched) : `${t.syncing} · ${t.syncDone(entry.state.items_fetched)}`}</span>
                  ) : (
                    <span>{t.syncing}</span>
                  )}
                </li>
              );
            })}
          </ul>
          {connected.length > 0 && failedCount === connected.length && (
            <p role="alert">
              {t.allFailed} <a href="/connect/">{t.openConnect}</a>
            </p>
          )}
          {stalled && failedCount < connected.length && (
            <div className="banner banner-warning" role="status">
              <strong>{t.stalledTitle}</strong>
              <p>{t.stalledBody}</p>
            </div>
          )}
          {connected.length > 0 && (
            <form className="stack" onSubmit={(e) => void search(e)}>
              <input aria-label={t.search} value={query} onChange={(e) => setQuery(e.target.value)} />
              <Button icon={<Search size={16} aria-hidden="true" />} type="submit" disabled={!query.trim()}>
                {t.search}
              </Button>
              {searchResult?.error && <ErrorMessage text={searchResult.error} retryLabel={c.tryAgain} />}
              {searchResult?.answer && <p>{searchResult.answer.answer ?? searchResult.answer.citations.map((x) => x.snippet).join(" · ")}</p>}
            </form>
          )}
          {brief && (
            <section className="card">
              <h2 className="card-title">{t.firstBrief}</h2>
              {brief.state === "ready" ? (
                <BriefBody brief={brief} />
              ) : (
                <>
                  <p>{t.briefFilling}</p>
                  {tenantId && offersDeviceBuild(brief, tenantId) && <DeviceBuild tenantId={tenantId} onPosted={() => setBriefBuilt((n) => n + 1)} />}
                </>
              )}
            </section>
          )}
          <Button kind="primary" onClick={() => onExit({ connected, filling })}>
            {c.continue}
          </Button>
        </div>
      )}

      <Button kind="ghost" onClick={onSkip}>
        {c.skipForNow}
      </Button>
    </div>
  );
}
