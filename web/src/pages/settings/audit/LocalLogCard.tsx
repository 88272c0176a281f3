import { useState } from "react";
import { Button, Card } from "../../../components/ui";
import { commands } from "../../../generated/commands";
import { useTexts } from "../../../i18n/locale";
import { saveBytes } from "../../../lib/save-file";
import { settled } from "../../../lib/settled";
import { exportFileName } from "./audit-sentences";
import { auditTexts } from "./audit-texts";

type Check = { kind: "idle" } | { kind: "checking" } | { kind: "done"; intact: boolean } | { kind: "failed" };
type Saving = { kind: "idle" } | { kind: "saving"; format: "json" | "csv" } | { kind: "saved"; name: string } | { kind: "failed" };

/** This computer's own tamper-evident log: checked in place, or saved as a file. */
export function LocalLogCard() {
  const t = useTexts(auditTexts);
  const [check, setCheck] = useState<Check>({ kind: "idle" });
  const [saving, setSaving] = useState<Saving>({ kind: "idle" });

  const verify = async () => {
    if (check.kind === "checking") return;
    setCheck({ kind: "checking" });
    const answer = await settled(() => commands.auditVerifyChain());
    setCheck(answer.status === "ok" ? { kind: "done", intact: answer.data } : { kind: "failed" });
  };

  const save = async (format: "json" | "csv") => {
    if (saving.kind === "saving") return;
    setSaving({ kind: "saving", format });
    const answer = await settled(() => commands.auditExport(format));
    if (answer.status === "error") return setSaving({ kind: "failed" });
    const name = exportFileName(format, new Date());
    saveBytes(answer.data, name, format === "json" ? "application/json" : "text/csv");
    setSaving({ kind: "saved", name });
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
            {check.intact ? t.intact : t.broken}
          </p>
        ) : null}
        {busy ? <p className="muted">{t.exporting}</p> : null}
        {saving.kind === "saved" ? <p role="status">{t.exported(saving.name)}</p> : null}
        {check.kind === "failed" || saving.kind === "failed" ? (
          <p className="field-error" role="alert">
            {t.localFailed}
          </p>
        ) : null}
      </div>
    </Card>
  );
}
