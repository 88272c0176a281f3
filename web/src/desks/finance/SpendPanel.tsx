import { Receipt } from "lucide-react";
import { useState } from "react";
import { Button, EmptyState, ErrorMessage } from "../../components/ui";
import { commands } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFormatDay } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../../pages/parts";
import { Pager, refusalText, Text } from "./shared";
import { batchesOf, entriesOf, shownAmount, type ExpenseRow } from "./spend-entries";
import { financeTexts } from "./texts";

const PAGE = 50;

function thisMonth(): string {
  return new Date().toISOString().slice(0, 7);
}

function Expenses({ tenantId, lines, onSent }: { tenantId: string; lines: string[]; onSent: () => void }) {
  const t = useTexts(financeTexts);
  const c = useTexts(common);
  const blank = (): ExpenseRow => ({ id: "", occurredAt: "", vendor: "", amount: "", currency: "EUR", persona: lines[0] ?? "" });
  const [rows, setRows] = useState<ExpenseRow[]>([blank()]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [counts, setCounts] = useState<{ accepted: number; duplicate: number } | null>(null);
  const set = (index: number, key: keyof ExpenseRow) => (value: string) =>
    setRows((now) => now.map((row, i) => (i === index ? { ...row, [key]: value } : row)));
  const send = async () => {
    setError(null);
    setCounts(null);
    const made = entriesOf(rows);
    if (!("entries" in made)) return setError(made.problem === "amount" ? t.badAmount(made.row) : t.badCurrency(made.row));
    setBusy(true);
    let accepted = 0;
    let duplicate = 0;
    for (const batch of batchesOf(made.entries)) {
      const answer = await commands.financeSpendIngest(tenantId, batch);
      if (answer.status === "error") {
        setBusy(false);
        return setError(refusalText(answer.error));
      }
      accepted += answer.data.accepted;
      duplicate += answer.data.duplicate;
    }
    setBusy(false);
    setCounts({ accepted, duplicate });
    setRows([blank()]);
    onSent();
  };
  return (
    <form className="stack" data-testid="finance-expenses" onSubmit={(e) => { e.preventDefault(); void send(); }}>
      {rows.map((row, i) => (
        <fieldset key={i} className="row" data-testid={`expense-row-${i}`}>
          <Text id={`expense-${i}-id`} label={t.expenseId} value={row.id} onChange={set(i, "id")} />
          <Text id={`expense-${i}-date`} label={t.date} type="date" value={row.occurredAt} onChange={set(i, "occurredAt")} />
          <Text id={`expense-${i}-vendor`} label={t.vendor} value={row.vendor} onChange={set(i, "vendor")} />
          <Text id={`expense-${i}-amount`} label={t.amount} value={row.amount} onChange={set(i, "amount")} />
          <Text id={`expense-${i}-currency`} label={t.currency} value={row.currency} onChange={set(i, "currency")} />
          <div className="field">
            <label htmlFor={`expense-${i}-line`}>{t.line}</label>
            <select id={`expense-${i}-line`} data-testid={`expense-${i}-line`} value={row.persona} onChange={(e) => set(i, "persona")(e.target.value)}>
              {lines.map((key) => (
                <option key={key} value={key}>
                  {key}
                </option>
              ))}
            </select>
          </div>
          {rows.length > 1 && (
            <button type="button" className="btn btn-ghost" onClick={() => setRows((now) => now.filter((_, j) => j !== i))}>
              {t.removeRow}
            </button>
          )}
        </fieldset>
      ))}
      <div className="row">
        <button type="button" className="btn btn-ghost" data-testid="expense-add" onClick={() => setRows((now) => [...now, blank()])}>
          {t.addRow}
        </button>
        <Button type="submit" kind="primary" busy={busy}>
          {t.ingest}
        </Button>
      </div>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      {counts && (
        <p role="status" data-testid="expense-counts">
          {t.ingested(counts.accepted, counts.duplicate)}
        </p>
      )}
    </form>
  );
}

export function SpendPanel({ tenantId }: { tenantId: string }) {
  const t = useTexts(financeTexts);
  const day = useFormatDay();
  const personas = useLoad(() => commands.financeSpendPersonas(tenantId), [tenantId]);
  const [month, setMonth] = useState(thisMonth);
  const [shownMonth, setShownMonth] = useState(thisMonth);
  const [offset, setOffset] = useState(0);
  const [version, setVersion] = useState(0);
  const rows = useLoad(() => commands.financeSpendQuery(tenantId, shownMonth, null, PAGE, offset), [tenantId, shownMonth, offset, version]);
  return (
    <div className="stack" data-testid="finance-spend">
      <LoadView load={personas}>
        {(catalogue) => {
          const enterprise = catalogue.scopes["enterprise"] ?? [];
          const label = (key: string) => catalogue.personas.find((p) => p.key === key)?.label ?? key;
          return (
            <div className="stack">
              <p>
                {t.lines}: {enterprise.map(label).join(", ") || t.empty}
              </p>
              <Expenses tenantId={tenantId} lines={enterprise} onSent={() => setVersion((v) => v + 1)} />
            </div>
          );
        }}
      </LoadView>
      <form className="row" onSubmit={(e) => { e.preventDefault(); setOffset(0); setShownMonth(month); }}>
        <Text id="spend-month" label={t.month} type="month" value={month} onChange={setMonth} />
        <button type="submit" className="btn btn-ghost" data-testid="spend-show">
          {t.show}
        </button>
      </form>
      <LoadView load={rows}>
        {(page) => (
          <div className="stack">
            {page.items.length === 0 ? (
              <EmptyState icon={<Receipt size={20} />}>{t.empty}</EmptyState>
            ) : (
              <table data-testid="spend-rows">
                <tbody>
                  {page.items.map((row) => (
                    <tr key={row.id}>
                      <td>{day(row.occurred_at)}</td>
                      <td>{row.vendor}</td>
                      <td>{row.persona}</td>
                      <td className="amount">
                        {shownAmount(row.amount_cents, row.currency)} {row.currency}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
            <Pager offset={offset} limit={PAGE} total={page.total} shown={page.items.length} onOffset={setOffset} texts={t} />
          </div>
        )}
      </LoadView>
    </div>
  );
}
