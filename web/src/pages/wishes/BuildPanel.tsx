import { useState, type FormEvent } from "react";
import { Button } from "../../components/ui";
import { newRunId } from "../../desks/agent/review";
import { commands, type AgentRunRequest, type WishBuildOutcomeDto, type WishRecordDto } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound } from "../../lib/ipc";
import { PageRunForm, PageRunSteps, settled, usePageRun } from "../page-run";
import { buildOutcome, buildRequest } from "./build-run";
import { wishesTexts } from "./wishes-texts";
import { FailureText } from "../../components/FailureText";

type Phase =
  | { kind: "idle" }
  | { kind: "running"; runId: string }
  | { kind: "not_started"; message: string }
  | { kind: "recording"; runId: string; outcome: WishBuildOutcomeDto }
  | { kind: "recorded"; runId: string; outcome: WishBuildOutcomeDto }
  | { kind: "not_recorded"; runId: string; outcome: WishBuildOutcomeDto; message: string };

/**
 * "Build this" on a build wish: a run of the primary desk in a folder the member names, its live
 * steps and consent questions, and when it has ended the outcome written back to the wish.
 */
export function BuildPanel({
  tenantId,
  wish,
  onRecorded,
  onRanIn = () => {},
}: {
  tenantId: string;
  wish: WishRecordDto;
  onRecorded: (wish: WishRecordDto) => void;
  /** Told the folder once a run has ended there, so its changes can be shipped. */
  onRanIn?: (folder: string) => void;
}) {
  const t = useTexts(wishesTexts);
  const c = useTexts(common);
  const [open, setOpen] = useState(false);
  const [folder, setFolder] = useState("");
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  const { steps, run, answer, cancel } = usePageRun();

  const record = async (runId: string, outcome: WishBuildOutcomeDto) => {
    setPhase({ kind: "recording", runId, outcome });
    const saved = await settled(() => commands.wishBuildOutcome(tenantId, wish.id, outcome));
    if (saved.status === "ok") {
      setPhase({ kind: "recorded", runId, outcome });
      onRecorded(saved.data);
    } else
      setPhase({
        kind: "not_recorded",
        runId,
        outcome,
        message: /runtime returned 403\b/.test(saved.error) ? t.adminOnly : saved.error,
      });
  };

  const start = async (e: FormEvent) => {
    e.preventDefault();
    if (phase.kind === "running" || phase.kind === "recording" || folder.trim() === "") return;
    const runId = newRunId();
    const req: AgentRunRequest = buildRequest(runId, wish.raw_text, folder.trim(), tenantId);
    setPhase({ kind: "running", runId });
    const { reply, steps: ranSteps, startedAt, finishedAt } = await run(req);
    // A run that never started has no outcome to report.
    if (reply.status === "error")
      return setPhase({
        kind: "not_started",
        message: isCommandNotFound(reply.error) ? c.notInThisVersion : t.buildNotStarted(reply.error),
      });
    onRanIn(req.workspace_root);
    await record(runId, buildOutcome(req, reply.data, ranSteps, startedAt, finishedAt));
  };

  if (!open)
    return (
      <Button kind="primary" onClick={() => setOpen(true)}>
        {t.build}
      </Button>
    );

  const runId = phase.kind === "idle" || phase.kind === "not_started" ? null : phase.runId;
  const running = phase.kind === "running";
  return (
    <section className="stack" aria-label={t.build} data-testid="wish-build">
      <PageRunForm
        folder={folder}
        onFolder={setFolder}
        running={running}
        startDisabled={folder.trim() === "" || phase.kind === "recorded"}
        onStart={(e) => void start(e)}
        onStop={() => phase.kind === "running" && cancel(phase.runId)}
        words={{ folder: t.buildFolder, start: t.buildStart, stop: t.buildStop, running: t.building }}
      />
      <PageRunSteps runId={runId} steps={steps} label={t.buildSteps} onAnswer={(id, request, choice) => void answer(id, request, choice)} />
      {phase.kind === "not_started" && <p role="alert"><FailureText text={phase.message} /></p>}
      {phase.kind === "recorded" && (
        <p role="status" data-testid="build-recorded">
          {t.buildRecorded(phase.outcome.actual_steps)}
        </p>
      )}
      {phase.kind === "not_recorded" && (
        <div className="stack">
          <p role="alert">{t.buildNotRecorded(phase.message)}</p>
          <Button onClick={() => void record(phase.runId, phase.outcome)}>{t.recordAgain}</Button>
        </div>
      )}
    </section>
  );
}
