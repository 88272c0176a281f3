import { Plus } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../../components/ui";
import {
  commands,
  type PersonalFinanceAccountInput,
  type PersonalFinanceAccountKind,
  type PersonalFinanceError,
  type PersonalFinanceSnapshot,
} from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useFormatDay } from "../../lib/format";
import { useFinanceWord } from "../../lib/labels/finance";
import { inDesktopShell } from "../../bridge";
import { minorToAmount, minorUnitsOf, totalsByCurrency } from "./money";
import { Choice, Text } from "./shared";
import { financeTexts } from "./texts";

/** A write not yet confirmed: retrying it sends the same ids, so the runtime can tell a repeat. */
interface Pending {
  accountId: string;
  mutationId: string;
  expectedRevision: number;
  account: PersonalFinanceAccountInput | null; // null: a delete
}

function Message({ code }: { code: PersonalFinanceError }) {
  const t = useTexts(financeTexts);
  return (
    <p role="alert" className="field-error" data-testid="personal-finance-code" data-code={code}>
      {t.code(code)}
    </p>
  );
}

export function PersonalAccounts({ tenantId }: { tenantId: string }) {
  const t = useTexts(financeTexts);
  const word = useFinanceWord();
  const day = useFormatDay();
  const [snapshot, setSnapshot] = useState<PersonalFinanceSnapshot | null>(null);
  const [code, setCode] = useState<PersonalFinanceError | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState({ label: "", kind: "asset" as PersonalFinanceAccountKind, currency: "EUR", balance: "", as_of: "" });

  const refresh = async () => {
    const answer = await commands.personalFinanceAccounts(tenantId);
    if (answer.status === "error") return setCode(answer.error);
    setCode(null);
    setSnapshot(answer.data);
  };
  useEffect(() => {
    if (inDesktopShell()) void refresh();
  }, [tenantId]);

  const run = async (write: Pending) => {
    setBusy(true);
    setPending(write);
    const input = { expected_revision: write.expectedRevision, mutation_id: write.mutationId };
    const answer = write.account
      ? await commands.personalFinancePutAccount(tenantId, write.accountId, { ...input, account: write.account })
      : await commands.personalFinanceDeleteAccount(tenantId, write.accountId, input);
    setBusy(false);
    if (answer.status === "error") return setCode(answer.error);
    setPending(null);
    setCode(null);
    setSnapshot({ tenant_id: answer.data.tenant_id, revision: answer.data.revision, accounts: answer.data.accounts });
  };
  const fresh = (accountId: string, account: PersonalFinanceAccountInput | null): Pending => ({
    accountId,
    mutationId: crypto.randomUUID(),
    expectedRevision: snapshot?.revision ?? 0,
    account,
  });

  const totals = totalsByCurrency(snapshot?.accounts ?? []);
  const money = (minor: bigint, currency: string) => `${minorToAmount(minor, minorUnitsOf(currency) ?? 2)} ${currency}`;
  return (
    <div className="stack" data-testid="personal-finance">
      {code && <Message code={code} />}
      {pending && code && (
        <button type="button" className="btn btn-ghost" data-testid="personal-finance-retry" onClick={() => void run(pending)}>
          {t.retry}
        </button>
      )}
      {snapshot && (
        <>
          <table data-testid="personal-accounts">
            <tbody>
              {snapshot.accounts.map((a) => (
                <tr key={a.id}>
                  <td>{a.label}</td>
                  <td>{a.kind === "asset" ? t.asset : t.liability}</td>
                  <td className="amount">
                    {a.balance} {a.currency}
                  </td>
                  <td>{day(a.as_of)}</td>
                  <td>
                    <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => void run(fresh(a.id, null))}>
                      {t.remove}
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <table data-testid="personal-totals">
            <thead>
              <tr>
                <th />
                <th>{t.assets}</th>
                <th>{t.liabilities}</th>
                <th>{t.net}</th>
              </tr>
            </thead>
            <tbody>
              {totals.map((total) => (
                <tr key={total.currency}>
                  <th>{total.currency}</th>
                  <td className="amount">{money(total.assets, total.currency)}</td>
                  <td className="amount">{money(total.liabilities, total.currency)}</td>
                  <td className="amount">{money(total.net, total.currency)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      <form
        className="stack"
        onSubmit={(e) => {
          e.preventDefault();
          void run(fresh(crypto.randomUUID(), { ...form }));
        }}
      >
        <Text id="account-label" label={t.label} value={form.label} onChange={(label) => setForm((f) => ({ ...f, label }))} />
        <Choice id="account-kind" label={t.kind} value={form.kind} words={["asset", "liability"] as const} wordLabel={word} onChange={(kind) => setForm((f) => ({ ...f, kind }))} />
        <Text id="account-currency" label={t.currency} value={form.currency} onChange={(currency) => setForm((f) => ({ ...f, currency }))} />
        <Text id="account-balance" label={t.balance} value={form.balance} onChange={(balance) => setForm((f) => ({ ...f, balance }))} />
        <Text id="account-as-of" label={t.asOf} type="date" value={form.as_of} onChange={(as_of) => setForm((f) => ({ ...f, as_of }))} />
        <Button icon={<Plus size={16} aria-hidden="true" />} type="submit" kind="primary" busy={busy}>
          {t.addAccount}
        </Button>
      </form>
    </div>
  );
}
