import { Send } from "lucide-react";
import { useState, type FormEvent } from "react";
import { FailureText } from "../../components/FailureText";
import { Button } from "../../components/ui";
import { PRIMARY_DESK } from "../../agents/roster";
import { newRunId } from "../../desks/agent/review";
import { RunSummary } from "../../desks/agent/RunSummary";
import { ShipForms } from "../../desks/team/ShipPanel";
import type { AgentRunRequest, AgentRunResult } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound } from "../../lib/ipc";
import { PageRunForm, PageRunSteps, usePageRun } from "../page-run";
import { brainTexts } from "./texts";

type Phase =
  | { kind: "idle" }
  | { kind: "running"; runId: string }
  | { kind: "not_started"; message: string }
  | { kind: "ended"; runId: string; folder: string; result: AgentRunResult };

/** The desk composer with the task filled in, for carrying a question on to the desk. */
export function handOffPath(task: string): string {
  return `/agents/${PRIMARY_DESK}/?q=${encodeURIComponent(task)}`;
}

/** The question as a run of the primary desk in the folder the member names, grounded in the asked workspace. */
export function handOffRequest(runId: string, question: string, folder: string, tenantId: string): AgentRunRequest {
  return {
    run_id: runId,
    task: question,
    workspace_root: folder,
    policy: { write: "ask", exec: "ask" },
    persona_slug: PRIMARY_DESK,
    recall_tenant_id: tenantId,
  };
}

/**
 * "Have an agent do this" under an answer: the agent runs here, beside the answer, with its steps
 * and consent questions; what it changed can be shipped from the same place, and the desk is one
 * link away for a longer conversation.
 */
export function HandOff({ scopeId, question }: { scopeId: string; question: string }) {
  const t = useTexts(brainTexts);
  const c = useTexts(common);
  const [open, setOpen] = useState(false);
  const [folder, setFolder] = useState("");
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  const { steps, run, answer, cancel } = usePageRun();

  const start = async (e: FormEvent) => {
    e.preventDefault();
    const root = folder.trim();
    if (phase.kind === "running" || root === "") return;
    const runId = newRunId();
    setPhase({ kind: "running", runId });
    const { reply } = await run(handOffRequest(runId, question, root, scopeId));
    if (reply.status === "error")
      return setPhase({ kind: "not_started", message: isCommandNotFound(reply.error) ? c.notInThisVersion : t.handOffNotStarted(reply.error) });
    setPhase({ kind: "ended", runId, folder: root, result: reply.data });
  };

  if (!open)
    return (
      <p className="row">
        <Button kind="secondary" icon={<Send size={16} aria-hidden="true" />} onClick={() => setOpen(true)}>
          {t.handOff}
        </Button>
      </p>
    );
  const runId = phase.kind === "running" || phase.kind === "ended" ? phase.runId : null;
  const running = phase.kind === "running";
  return (
    <section className="stack" aria-label={t.handOff} data-testid="brain-hand-off">
      <PageRunForm
        folder={folder}
        onFolder={setFolder}
        running={running}
        startDisabled={folder.trim() === ""}
        onStart={(e) => void start(e)}
        onStop={() => phase.kind === "running" && cancel(phase.runId)}
        words={{ folder: t.handOffFolder, start: t.handOffStart, stop: t.handOffStop, running: t.handOffRunning }}
      />
      <PageRunSteps runId={runId} steps={steps} label={t.handOffSteps} onAnswer={(id, request, choice) => void answer(id, request, choice)} />
      {phase.kind === "not_started" && (
        <p role="alert">
          <FailureText text={phase.message} />
        </p>
      )}
      {phase.kind === "ended" && (
        <>
          {phase.result.final_answer && <p data-testid="brain-hand-off-answer">{phase.result.final_answer}</p>}
          <RunSummary runId={phase.runId} result={phase.result} />
          {(phase.result.file_changes ?? []).length > 0 && (
            <section className="stack" aria-label={t.handOffShip}>
              <h3>{t.handOffShip}</h3>
              <ShipForms root={phase.folder} branch={`agent/${phase.runId.slice(0, 12).toLowerCase().replace(/[^a-z0-9-]+/g, "-")}`} />
            </section>
          )}
        </>
      )}
      <a href={handOffPath(question)}>{t.handOffInDesk}</a>
    </section>
  );
}
