import { useMemo, useState } from "react";
import { Button } from "../../components/ui";
import { commands, type CoachingNote, type CrmAccount, type CrmDeal, type CrmPipelineStatus, type CrmSnapshot } from "../../generated/commands";
import { useLocale, useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { boardColumns, companyName, mine, quoted, STAGES, touchedSet } from "./sales-model";
import { salesTexts, stageName } from "./sales-texts";
import { coachingTexts } from "./coaching-texts";
import { NoteList } from "./CoachingTab";
import { FailureText } from "../../components/FailureText";
import { type Reread, useRefusal, uuid } from "./sales-desk-parts";

function DealCard({ tenantId, deal, company, reasons, statuses, notes, reread }: { tenantId: string; deal: CrmDeal; company: string; reasons: CrmSnapshot["closeReasons"]; statuses: CrmPipelineStatus[]; notes: CoachingNote[]; reread: Reread }) {
  const t = useTexts(salesTexts);
  const { language } = useLocale();
  const k = useTexts(coachingTexts);
  const refusal = useRefusal(reread);
  const [editing, setEditing] = useState(false);
  const original = useMemo(
    () => ({ stage: deal.stage, pipeline_status: deal.pipelineStatus ?? null, value: deal.value, currency: deal.currency, close_date: deal.closeDate, won_reason: deal.wonReason ?? null, lost_reason: deal.lostReason }),
    [deal],
  );
  const [form, setForm] = useState<Record<string, string | null>>(original);
  // A fresh read of a changed deal restarts its form from the new version; a refusal stays shown.
  const [version, setVersion] = useState(deal.recordHash);
  if (version !== deal.recordHash) {
    setVersion(deal.recordHash);
    setForm(original);
    setEditing(false);
  }
  const quote = quoted(deal.value, deal.currency, language);
  const save = async (set: Record<string, string | null>) => {
    if (!deal.recordHash || Object.keys(set).length === 0) return;
    const answer = await commands.crmDealUpdate(tenantId, deal.slug, deal.recordHash, set);
    if (answer.status === "ok") reread();
    else refusal.show(answer.error);
  };
  const field = (key: string, label: string) => (
    <label className="field">
      {label}
      <input aria-label={label} value={form[key] ?? ""} onChange={(e) => setForm({ ...form, [key]: e.target.value })} />
    </label>
  );
  const reasonList = form.stage === "Closed-Won" ? reasons?.won : form.stage === "Closed-Lost" ? reasons?.lost : undefined;
  return (
    <li className="list-row deal-card" data-deal={deal.slug}>
      <div className="stack">
        <strong>{deal.name}</strong>
        <span className="muted">{company}</span>
        <span>{quote ?? t.noQuote}</span>
      </div>
      {deal.recordHash ? (
        <div className="row">
          <Button onClick={() => setEditing(!editing)}>{t.edit}</Button>
          <Button onClick={() => void save({ archived: "true" })}>{t.archive}</Button>
        </div>
      ) : (
        <span className="muted">{t.noEdit}</span>
      )}
      {editing && deal.recordHash && (
        <form
          className="stack"
          onSubmit={(e) => {
            e.preventDefault();
            void save(touchedSet(original, form));
          }}
        >
          {statuses.length > 0 ? (
            // A workspace with its own statuses moves a deal by status; the status names its stage.
            <label className="field">
              {t.statusName}
              <select
                aria-label={t.statusName}
                value={form.pipeline_status ?? ""}
                onChange={(e) => {
                  const status = statuses.find((st) => st.name === e.target.value);
                  if (status) setForm({ ...form, pipeline_status: status.name, stage: status.stage });
                }}
              >
                {form.pipeline_status === null && <option value="">{t.other}</option>}
                {statuses.map((st) => (
                  <option key={st.name} value={st.name}>{st.name}</option>
                ))}
              </select>
            </label>
          ) : (
            <label className="field">
              {t.stage}
              <select aria-label={t.stage} value={form.stage ?? ""} onChange={(e) => setForm({ ...form, stage: e.target.value })}>
                {[...new Set([...STAGES, deal.stage])].map((s) => (
                  <option key={s} value={s}>
                    {stageName(s, t)}
                  </option>
                ))}
              </select>
            </label>
          )}
          {field("value", t.value)}
          {field("currency", t.currency)}
          {field("close_date", t.closeDate)}
          {form.stage === "Closed-Won" && field("won_reason", t.wonReason)}
          {form.stage === "Closed-Lost" && field("lost_reason", t.lostReason)}
          {reasonList && (
            <div className="row">
              {reasonList.map((r) => (
                <Button key={r} onClick={() => setForm({ ...form, [form.stage === "Closed-Won" ? "won_reason" : "lost_reason"]: r })}>
                  {r}
                </Button>
              ))}
            </div>
          )}
          <Button kind="primary" type="submit">
            {t.save}
          </Button>
        </form>
      )}
      {notes.length > 0 && (
        <section className="stack" aria-label={k.notesTitle}>
          <h5>{k.notesTitle}</h5>
          <NoteList notes={notes} dealName={() => deal.name} />
        </section>
      )}
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </li>
  );
}

function NewDeal({ tenantId, accounts, reread }: { tenantId: string; accounts: CrmAccount[]; reread: Reread }) {
  const t = useTexts(salesTexts);
  const refusal = useRefusal(reread);
  // One id per form, sent again on a retry so the runtime replays instead of adding a second deal.
  const [id, setId] = useState(uuid);
  const [form, setForm] = useState({ deal_name: "", account_id: accounts[0]?.slug ?? "", stage: "Lead", value: "" });
  return (
    <form
      className="stack"
      aria-label={t.newDeal}
      onSubmit={async (e) => {
        e.preventDefault();
        const fields: Record<string, string> = { deal_name: form.deal_name, account_id: form.account_id, stage: form.stage };
        if (form.value.trim() !== "") fields.value = form.value;
        const answer = await commands.crmDealCreate(tenantId, id, fields);
        if (answer.status === "ok") {
          setId(uuid());
          setForm({ ...form, deal_name: "", value: "" });
          reread();
        } else refusal.show(answer.error);
      }}
    >
      <h3>{t.newDeal}</h3>
      <div className="field">
        <label htmlFor="new-deal-name">{t.dealName}</label>
        <input id="new-deal-name" value={form.deal_name} onChange={(e) => setForm({ ...form, deal_name: e.target.value })} />
      </div>
      <div className="field">
        <label htmlFor="new-deal-company">{t.company}</label>
        <select id="new-deal-company" value={form.account_id} onChange={(e) => setForm({ ...form, account_id: e.target.value })}>
          {accounts.map((a) => (
            <option key={a.slug} value={a.slug}>
              {a.name}
            </option>
          ))}
        </select>
      </div>
      <div className="field">
        <label htmlFor="new-deal-value">{t.value}</label>
        <input id="new-deal-value" value={form.value} onChange={(e) => setForm({ ...form, value: e.target.value })} />
      </div>
      <Button kind="primary" type="submit">
        {t.save}
      </Button>
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </form>
  );
}

export function DealsTab({ tenantId, snapshot, runsEnded, reread }: { tenantId: string; snapshot: CrmSnapshot; runsEnded: number; reread: Reread }) {
  const t = useTexts(salesTexts);
  // Each card shows the coaching notes kept on its deal; a failed read leaves the cards without.
  // A desk without deals has no card to show them on, so reads none.
  const notes = useLoad(() => commands.crmCoachingNotes(tenantId), [tenantId, runsEnded], snapshot.deals.length > 0);
  const notesOf = (slug: string) => (notes.state === "ok" ? notes.data.filter((n) => n.dealId === slug) : []);
  const [onlyMine, setOnlyMine] = useState(false);
  const deals = onlyMine ? mine(snapshot.deals, snapshot.viewerId ?? undefined) : snapshot.deals;
  const columns = boardColumns(deals, snapshot.pipeline ?? undefined);
  // A workspace's own statuses are named by the workspace; the built-in stages by this catalogue.
  const columnName = (c: (typeof columns)[number]) => (c.key === "other" ? t.other : c.key.startsWith("stage:") ? stageName(c.label, t) : c.label);
  return (
    <div className="stack">
      <div className="row">
        <Button kind={onlyMine ? "ghost" : "primary"} onClick={() => setOnlyMine(false)}>
          {t.everyone}
        </Button>
        <Button kind={onlyMine ? "primary" : "ghost"} onClick={() => setOnlyMine(true)} disabled={snapshot.viewerId === undefined}>
          {t.mine}
        </Button>
      </div>
      <div className="row deal-board">
        {columns.map((c) => (
          <section key={c.key} className="stack deal-column" aria-label={columnName(c)}>
            <h4>{columnName(c)}</h4>
            {c.deals.length === 0 ? (
              <p className="muted">{t.noDealsAtStage}</p>
            ) : (
              <ul className="list">
                {c.deals.map((d) => (
                  <DealCard key={d.slug} tenantId={tenantId} deal={d} company={companyName(d.account, snapshot.accounts)} reasons={snapshot.closeReasons} statuses={snapshot.pipeline ?? []} notes={notesOf(d.slug)} reread={reread} />
                ))}
              </ul>
            )}
          </section>
        ))}
      </div>
      <NewDeal tenantId={tenantId} accounts={snapshot.accounts} reread={reread} />
    </div>
  );
}
