import { useState } from "react";
import { Button } from "../../components/ui";
import { commands, type CrmSnapshot } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { STAGES } from "./sales-model";
import { salesTexts, stageName } from "./sales-texts";
import { FailureText } from "../../components/FailureText";
import { type Reread, useRefusal } from "./sales-desk-parts";

export function StatusesTab({ tenantId, snapshot, reread }: { tenantId: string; snapshot: CrmSnapshot; reread: Reread }) {
  const t = useTexts(salesTexts);
  const refusal = useRefusal(reread);
  const current = snapshot.pipeline ?? [];
  const [rows, setRows] = useState(current.map((s) => ({ was: s.name as string | null, name: s.name, stage: s.stage })));
  const [won, setWon] = useState((snapshot.closeReasons?.won ?? []).join("\n"));
  const [lost, setLost] = useState((snapshot.closeReasons?.lost ?? []).join("\n"));
  const [moved, setMoved] = useState<number | null>(null);
  const save = async () => {
    setMoved(null);
    const kept = rows.filter((r) => r.name.trim() !== "");
    const moves: Record<string, string> = {};
    for (const r of kept) if (r.was !== null && r.was !== r.name) moves[r.was] = r.name;
    for (const s of current)
      if (!kept.some((r) => r.was === s.name)) {
        const same = kept.find((r) => r.stage === s.stage);
        if (same) moves[s.name] = same.name;
      }
    const unplaced: Record<string, string> = {};
    if (current.length === 0) for (const r of kept) unplaced[r.stage] ??= r.name;
    const lines = (text: string) => text.split("\n").map((l) => l.trim()).filter((l) => l !== "");
    const answer = await commands.crmPipelinePut(tenantId, {
      statuses: kept.map(({ name, stage }) => ({ name, stage })),
      moves,
      unplaced,
      close_reasons: { won: lines(won), lost: lines(lost) },
    });
    if (answer.status === "ok") {
      setMoved(answer.data.moved);
      // The saved names are the current ones now: a later rename moves from them.
      setRows(kept.map((r) => ({ ...r, was: r.name })));
      reread();
    } else refusal.show(answer.error);
  };
  return (
    <form className="stack" onSubmit={(e) => { e.preventDefault(); void save(); }}>
      {rows.map((r, i) => (
        <div key={i} className="row">
          <input aria-label={`${t.statusName} ${i + 1}`} value={r.name} onChange={(e) => setRows(rows.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))} />
          <select aria-label={`${t.stage} ${i + 1}`} value={r.stage} onChange={(e) => setRows(rows.map((x, j) => (j === i ? { ...x, stage: e.target.value } : x)))}>
            {STAGES.map((s) => <option key={s} value={s}>{stageName(s, t)}</option>)}
          </select>
          <Button onClick={() => setRows(rows.filter((_, j) => j !== i))}>{t.drop}</Button>
        </div>
      ))}
      <Button onClick={() => setRows([...rows, { was: null, name: "", stage: "Lead" }])}>{t.addStatus}</Button>
      <label className="field">{t.wonReasons}<textarea aria-label={t.wonReasons} value={won} onChange={(e) => setWon(e.target.value)} /></label>
      <label className="field">{t.lostReasons}<textarea aria-label={t.lostReasons} value={lost} onChange={(e) => setLost(e.target.value)} /></label>
      <Button kind="primary" type="submit">{t.save}</Button>
      {moved !== null && <p role="status">{t.moved(moved)}</p>}
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </form>
  );
}
