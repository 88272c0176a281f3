import { useState } from "react";
import { Button, Card, TextField, useConfirm } from "../../components/ui";
import { commands, type DocumentFolderGrant, type RelocationReport, type VaultCloudStatus } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { FailureText } from "../../components/FailureText";
import { errorText, type Result } from "../../lib/ipc";
import { inertName } from "./inert-name";
import { docsTexts } from "./texts";

type Texts = (typeof docsTexts)["en"];
type Did = "dry" | "relocate" | "rollback";
type Outcome =
  | { kind: "status"; status: VaultCloudStatus }
  | { kind: "report"; did: Did; report: RelocationReport }
  | { kind: "failed"; message: string };

/** The sentence that sums a relocation or rollback up; a guard's refusal is told as it came. */
export function reportSummary(did: Did, report: RelocationReport, t: Texts): string {
  if (report.refused_reason !== null) return t.vaultRefused(report.refused_reason);
  const count = report.moves.length;
  if (did === "rollback") return t.vaultRolledBack(count);
  if (count === 0) return t.vaultNothing;
  return did === "dry" ? t.vaultWouldMove(count) : t.vaultMoved(count);
}

function StatusView({ status }: { status: VaultCloudStatus }) {
  const t = useTexts(docsTexts);
  return (
    <ul className="docs-vault-status">
      <li>{status.in_sync_root && status.service ? t.vaultInSync(status.service) : t.vaultNotInSync}</li>
      <li>{status.already_sidecared ? t.vaultGitSidecar : status.git_present ? t.vaultGitInside : t.vaultNoGit}</li>
    </ul>
  );
}

function ReportView({ did, report }: { did: Did; report: RelocationReport }) {
  const t = useTexts(docsTexts);
  return (
    <div className="stack">
      <p role={report.refused_reason !== null ? "alert" : "status"}>{reportSummary(did, report, t)}</p>
      {report.moves.length > 0 ? (
        <ul className="list docs-vault-moves">
          {report.moves.map((move, i) => (
            <li key={`${i}-${move.vault_rel}`} className="list-row">
              <code>{move.vault_rel}</code>
              <span className="muted">
                {t.vaultMove(move.kind, move.mode)} → {move.target}
              </span>
            </li>
          ))}
        </ul>
      ) : null}
      {did === "relocate" && report.refused_reason === null && report.git_pointer ? <p className="muted">{t.vaultPointer}</p> : null}
    </div>
  );
}

/** A vault's sync status, and moving its machinery out of it (a dry run first) or back. */
export function VaultCard({ roots }: { roots: DocumentFolderGrant[] }) {
  const t = useTexts(docsTexts);
  const [path, setPath] = useState("");
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const vault = path.trim();
  const confirm = useConfirm();

  const run = async <T,>(call: () => Promise<Result<T, string>>, shown: (data: T) => Outcome) => {
    setBusy(true);
    setOutcome(null);
    try {
      const answer = await call();
      setOutcome(answer.status === "ok" ? shown(answer.data) : { kind: "failed", message: answer.error });
    } catch (e) {
      setOutcome({ kind: "failed", message: errorText(e) });
    } finally {
      setBusy(false);
    }
  };
  const report = (did: Did) => (r: RelocationReport): Outcome => ({ kind: "report", did, report: r });

  return (
    <Card className="docs-vault" title={t.vaultTitle}>
      <div className="stack">
        <p className="muted">{t.vaultIntro}</p>
        <TextField id="docs-vault-path" label={t.vaultPath} value={path} spellCheck={false} onChange={(e) => setPath(e.target.value)} />
        {roots.length > 0 ? (
          <div className="row">
            {roots.map((root) => (
              <Button key={root.id} kind="ghost" onClick={() => setPath(root.path)}>
                {t.vaultUse(inertName(root.name))}
              </Button>
            ))}
          </div>
        ) : null}
        <div className="row">
          <Button disabled={!vault || busy} onClick={() => void run(() => commands.vaultCloudStatus(vault), (status) => ({ kind: "status", status }))}>
            {t.vaultCheck}
          </Button>
          <Button disabled={!vault || busy} onClick={() => void run(() => commands.vaultRelocateMachinery(vault, true), report("dry"))}>
            {t.vaultDryRun}
          </Button>
          <Button
            kind="primary"
            disabled={!vault || busy}
            onClick={() =>
              // Moving is undone by Roll back, so the action is not drawn as destructive.
              void confirm.ask({ title: t.vaultRelocateConfirm(vault), action: t.vaultRelocate, kind: "primary" }).then((yes) => {
                if (yes) void run(() => commands.vaultRelocateMachinery(vault, false), report("relocate"));
              })
            }
          >
            {t.vaultRelocate}
          </Button>
          <Button
            disabled={!vault || busy}
            onClick={() =>
              void confirm.ask({ title: t.vaultRollBackConfirm(vault), action: t.vaultRollBack, kind: "primary" }).then((yes) => {
                if (yes) void run(() => commands.vaultRollbackMachinery(vault), report("rollback"));
              })
            }
          >
            {t.vaultRollBack}
          </Button>
        </div>
        {outcome?.kind === "failed" ? <p role="alert"><FailureText text={t.vaultFailed(outcome.message)} /></p> : null}
        {outcome?.kind === "status" ? <StatusView status={outcome.status} /> : null}
        {outcome?.kind === "report" ? <ReportView did={outcome.did} report={outcome.report} /> : null}
        {confirm.dialog}
      </div>
    </Card>
  );
}
