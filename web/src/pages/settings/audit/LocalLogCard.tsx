import { useState } from "react";
import { Button, Card } from "../../../components/ui";
import { commands } from "../../../generated/commands";
import { useTexts } from "../../../i18n/locale";
import { saveBytes, saveFileTexts, type SaveFailure } from "../../../lib/save-file";
import { settled } from "../../../lib/settled";
import { useFormatDateTime } from "../../../lib/format";
import { exportFileName, firstRecordedBreak, localCheckFailure } from "./audit-sentences";
import { auditTexts } from "./audit-texts";

type Check =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "done"; intact: boolean; foundAt?: string | null }
  | { kind: "failed"; error: string };
type Saving =
  | { kind: "idle" }
  | { kind: "saving"; format: "json" | "csv" }
  | { kind: "saved"; name: string }
  | { kind: "failed" }
  | { kind: "not-saved"; why: SaveFailure };

/** This computer's own tamper-evident log: checked in place, or saved as a file. */
export function LocalLogCard() {
  const t = useTexts(auditTexts);
  const saveTexts = useTexts(saveFileTexts);
  const formatWhen = useFormatDateTime();
  const [check, setCheck] = useState<Check>({ kind: "idle" });
  const [saving, setSaving] = useState<Saving>({ kind: "idle" });

  const verify = async () => {
    if (check.kind === "checking") return;
    setCheck({ kind: "checking" });
    const answer = await settled(() => commands.auditVerifyChain());
    if (answer.status === "error") return setCheck({ kind: "failed", error: answer.error });
    if (answer.data) return setCheck({ kind: "done", intact: true });
    // A break found by an earlier write is named by the log's own integrity rows.
    const rows = await settled(() => commands.auditExport("json"));
    setCheck({ kind: "done", intact: false, foundAt: rows.status === "ok" ? firstRecordedBreak(rows.data) : null });
  };

  const save = async (format: "json" | "csv") => {
    if (saving.kind === "saving") return;
    setSaving({ kind: "saving", format });
    const answer = await settled(() => commands.auditExport(format));
    if (answer.status === "error") return setSaving({ kind: "failed" });
    const saved = await saveBytes(answer.data, exportFileName(format, new Date()));
    setSaving(saved.kind === "saved" ? { kind: "saved", name: saved.name } : { kind: "not-saved", why: saved.why });
  };

  const busy = saving.kind === "saving";
  return (
    <Card title={t.localTitle}>
      <div className="stack">
        <p className="field-hint">{t.localHint}</p>
        <div className="row">
          <Button busy={check.kind === "checking"} onClick={() => void verify()}>
            {check.kind === "checking" ? t.verifying : t.verify}
          </Button>
          <Button busy={busy && saving.format === "json"} disabled={busy} onClick={() => void save("json")}>
            {t.exportJson}
          </Button>
          <Button busy={busy && saving.format === "csv"} disabled={busy} onClick={() => void save("csv")}>
            {t.exportCsv}
          </Button>
        </div>
        {check.kind === "done" ? (
          <p role="status" data-testid="audit-chain">
            {check.intact ? t.intact : check.foundAt ? t.brokenFoundAt(formatWhen(check.foundAt)) : t.broken}
          </p>
        ) : null}
        {busy ? <p className="muted">{t.exporting}</p> : null}
        {saving.kind === "saved" ? <p role="status">{saveTexts.saved(saving.name)}</p> : null}
        {check.kind === "failed" ? (
          <p className="field-error" role="alert">
            {localCheckFailure(check.error, t)}
          </p>
        ) : saving.kind === "failed" ? (
          <p className="field-error" role="alert">
            {t.localFailed}
          </p>
        ) : saving.kind === "not-saved" ? (
          <p className="field-error" role="alert">
            {saveTexts[saving.why]}
          </p>
        ) : null}
      </div>
    </Card>
  );
}
