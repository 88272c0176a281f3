import { useMemo, useRef, useState } from "react";
import { Button, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type CoachingNote, type CrmAccount, type CrmContact, type CrmDeal, type CrmHistoryItem, type CrmPipelineStatus, type CrmSnapshot } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { boardColumns, CLIENT_FIELDS, clientForm, mine, PANEL_SIZE, panelNames, quoted, refusalCode, refusalSentence, rereads, STAGES, touchedSet } from "./sales-model";
import { salesTexts, stageName } from "./sales-texts";
import { coachingTexts } from "./coaching-texts";
import { NoteList } from "./CoachingTab";
import { FailureText } from "../../components/FailureText";

type Reread = () => void;

/** One line for a refusal; after a changed record or an authority code the desk is read again. */
function useRefusal(reread: Reread) {
  const { language } = useLocale();
  const [message, setMessage] = useState<string | null>(null);
  return {
    message,
    clear: () => setMessage(null),
    show: (error: string) => {
      setMessage(refusalSentence(error, language));
      if (rereads(refusalCode(error))) reread();
    },
  };
}

const uuid = () => crypto.randomUUID();

function DealCard({ tenantId, deal, reasons, statuses, notes, reread }: { tenantId: string; deal: CrmDeal; reasons: CrmSnapshot["closeReasons"]; statuses: CrmPipelineStatus[]; notes: CoachingNote[]; reread: Reread }) {
  const t = useTexts(salesTexts);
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
  const quote = quoted(deal.value, deal.currency);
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
        <span className="muted">{deal.account}</span>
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

function DealsTab({ tenantId, snapshot, runsEnded, reread }: { tenantId: string; snapshot: CrmSnapshot; runsEnded: number; reread: Reread }) {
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
            <ul className="list">
              {c.deals.map((d) => (
                <DealCard key={d.slug} tenantId={tenantId} deal={d} reasons={snapshot.closeReasons} statuses={snapshot.pipeline ?? []} notes={notesOf(d.slug)} reread={reread} />
              ))}
            </ul>
          </section>
        ))}
      </div>
      <NewDeal tenantId={tenantId} accounts={snapshot.accounts} reread={reread} />
    </div>
  );
}

type Client = { kind: "account" | "contact"; record: CrmAccount | CrmContact };

/** An activity entry's own words; only what the member touched is sent. */
function EntryEditor({ item, onSave }: { item: CrmHistoryItem; onSave: (set: Record<string, string | null>) => void }) {
  const t = useTexts(salesTexts);
  const original = { summary: item.summary, body: item.body };
  const [form, setForm] = useState<Record<string, string | null>>(original);
  return (
    <form className="stack" aria-label={t.editEntry} onSubmit={(e) => { e.preventDefault(); onSave(touchedSet(original, form)); }}>
      <input aria-label={t.summary} value={form.summary ?? ""} onChange={(e) => setForm({ ...form, summary: e.target.value })} />
      <textarea aria-label={t.notes} value={form.body ?? ""} onChange={(e) => setForm({ ...form, body: e.target.value })} />
      <Button kind="primary" type="submit">{t.save}</Button>
    </form>
  );
}

function Activity({ tenantId, client, reread }: { tenantId: string; client: Client; reread: Reread }) {
  const t = useTexts(salesTexts);
  const c = useTexts(common);
  const refusal = useRefusal(reread);
  const [pages, setPages] = useState<{ offset: number; generation: string | null }>({ offset: 0, generation: null });
  const [attempt, setAttempt] = useState(0);
  const load = useLoad(() => commands.crmHistory(tenantId, client.kind, client.record.slug, pages.offset, pages.generation), [tenantId, client.record.slug, pages, attempt]);
  const [touchId, setTouchId] = useState(uuid);
  const [summary, setSummary] = useState("");
  const [nextStep, setNextStep] = useState("");
  const [clearStep, setClearStep] = useState(false);
  const again = () => {
    setPages({ offset: 0, generation: null });
    setAttempt(attempt + 1);
  };
  const logTouch = async () => {
    const request: Parameters<typeof commands.crmClientTouch>[3] = {
      touchpoint_id: touchId,
      kind: nextStep !== "" || clearStep ? "follow_up_change" : "touch",
      occurred_at: new Date().toISOString(),
      summary,
    };
    if (nextStep !== "" || clearStep) {
      request.next_step = clearStep ? null : nextStep;
      request.expected_record_hash = client.record.recordHash ?? undefined;
    }
    const answer = await commands.crmClientTouch(tenantId, client.kind, client.record.slug, request);
    if (answer.status === "ok") {
      setTouchId(uuid());
      setSummary("");
      setNextStep("");
      again();
      reread();
    } else refusal.show(answer.error);
  };
  const entryChange = async (id: string, hash: string, set: Record<string, string | null>) => {
    const answer = await commands.crmTouchUpdate(tenantId, id, hash, set);
    if (answer.status === "error") {
      refusal.show(answer.error);
      return null;
    }
    again();
    return answer.data.record_hash;
  };
  const [editingEntry, setEditingEntry] = useState<string | null>(null);
  // A deleted entry leaves the activity; the hash its delete answered is what puts it back.
  const [removed, setRemoved] = useState<{ id: string; summary: string; recordHash: string }[]>([]);
  const removeEntry = async (item: CrmHistoryItem) => {
    if (!item.recordHash) return;
    const hash = await entryChange(item.id, item.recordHash, { deleted: "true" });
    if (hash !== null) setRemoved([...removed.filter((r) => r.id !== item.id), { id: item.id, summary: item.summary, recordHash: hash }]);
  };
  const restoreEntry = async (gone: { id: string; summary: string; recordHash: string }) => {
    if ((await entryChange(gone.id, gone.recordHash, { deleted: null })) !== null) setRemoved(removed.filter((r) => r !== gone));
  };
  return (
    <section className="stack" aria-label={t.activity}>
      <h4>{t.activity}</h4>
      {load.state === "loading" && <Skeleton lines={2} label={c.loading} />}
      {load.state === "error" && <ErrorMessage text={load.error} onRetry={again} retryLabel={c.tryAgain} />}
      {load.state === "ok" && (
        <ul className="list">
          {load.data.items.map((item) => (
            <li key={item.id} className="list-row" data-entry={item.id}>
              <div className="stack">
                <strong>{item.summary}</strong>
                <span className="muted">{item.occurredAt}</span>
                {load.data.outsideTextMarked === true && item.outsideText === "synced" && <span className="muted">{t.synced}</span>}
                {load.data.outsideTextMarked === true && item.outsideText === "public_form" && <span className="muted">{t.publicForm}</span>}
              </div>
              {item.recordHash && (
                <div className="row">
                  <Button onClick={() => setEditingEntry(editingEntry === item.id ? null : item.id)}>{t.edit}</Button>
                  <Button onClick={() => void removeEntry(item)}>{t.delete}</Button>
                </div>
              )}
              {editingEntry === item.id && item.recordHash && (
                <EntryEditor
                  item={item}
                  onSave={async (set) => {
                    if (Object.keys(set).length === 0 || !item.recordHash) return;
                    if ((await entryChange(item.id, item.recordHash, set)) !== null) setEditingEntry(null);
                  }}
                />
              )}
            </li>
          ))}
        </ul>
      )}
      {load.state === "ok" && load.data.nextOffset !== null && (
        <Button onClick={() => setPages({ offset: load.data.nextOffset ?? 0, generation: load.data.generation })}>{t.moreActivity}</Button>
      )}
      {removed.length > 0 && (
        <ul className="list" aria-label={t.recentlyDeleted}>
          {removed.map((gone) => (
            <li key={gone.id} className="list-row" data-removed-entry={gone.id}>
              <span className="muted">{gone.summary}</span>
              <Button onClick={() => void restoreEntry(gone)}>{t.restore}</Button>
            </li>
          ))}
        </ul>
      )}
      <form className="stack" aria-label={t.logTouch} onSubmit={(e) => { e.preventDefault(); void logTouch(); }}>
        <input aria-label={t.summary} value={summary} onChange={(e) => setSummary(e.target.value)} />
        <input aria-label={t.nextStep} value={nextStep} onChange={(e) => setNextStep(e.target.value)} disabled={clearStep} />
        <label>
          <input type="checkbox" checked={clearStep} onChange={(e) => setClearStep(e.target.checked)} /> {t.clearNextStep}
        </label>
        <Button kind="primary" type="submit">{t.logTouch}</Button>
      </form>
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </section>
  );
}

/** The whole edit form of a company or person; only the fields the member touched are sent. */
function ClientEditor({ client, accounts, onSave, onCancel }: { client: Client; accounts: CrmAccount[]; onSave: (set: Record<string, string | null>) => void; onCancel: () => void }) {
  const t = useTexts(salesTexts);
  const original = useMemo(() => clientForm(client.kind, client.record), [client]);
  const [form, setForm] = useState(original);
  const labels: Record<string, string> = {
    name: t.name, industry: t.industry, website: t.website, hq: t.hq, geo: t.geo, size: t.size, employees: t.employees,
    preferred_language: t.language, status: t.clientStatus, icp_fit: t.icpFit, account_id: t.company, title: t.title,
    email: t.email, phone: t.phone, role: t.role, body: t.notes,
  };
  const set = (key: string, value: string) => setForm({ ...form, [key]: value });
  return (
    <form
      className="stack client-edit"
      aria-label={`${t.edit} ${client.record.name}`}
      onSubmit={(e) => {
        e.preventDefault();
        onSave(touchedSet(original, form));
      }}
    >
      {CLIENT_FIELDS[client.kind].map((key) => (
        <label key={key} className="field">
          {labels[key]}
          {key === "preferred_language" ? (
            <select aria-label={labels[key]} value={form[key] ?? ""} onChange={(e) => set(key, e.target.value)}>
              {[...new Set(["en", "es", form[key] ?? "en"])].map((l) => <option key={l}>{l}</option>)}
            </select>
          ) : key === "account_id" ? (
            <select aria-label={labels[key]} value={form[key] ?? ""} onChange={(e) => set(key, e.target.value)}>
              <option value="">{t.noCompany}</option>
              {accounts.map((a) => <option key={a.slug} value={a.slug}>{a.name}</option>)}
            </select>
          ) : key === "body" ? (
            <textarea aria-label={labels[key]} value={form[key] ?? ""} onChange={(e) => set(key, e.target.value)} />
          ) : (
            <input aria-label={labels[key]} value={form[key] ?? ""} onChange={(e) => set(key, e.target.value)} />
          )}
        </label>
      ))}
      <div className="row">
        <Button kind="primary" type="submit">{t.save}</Button>
        <Button onClick={onCancel}>{t.cancel}</Button>
      </div>
    </form>
  );
}

type Removed = { kind: Client["kind"]; slug: string; name: string; recordHash: string };

function ClientsTab({ tenantId, snapshot, reread }: { tenantId: string; snapshot: CrmSnapshot; reread: Reread }) {
  const t = useTexts(salesTexts);
  const refusal = useRefusal(reread);
  const [open, setOpen] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  // A deleted client leaves the snapshot; the hash its delete answered is what puts it back.
  const [removed, setRemoved] = useState<Removed[]>([]);
  const [createId, setCreateId] = useState(uuid);
  const [name, setName] = useState("");
  const clients: Client[] = [
    ...snapshot.accounts.map((record) => ({ kind: "account" as const, record })),
    ...(snapshot.contacts ?? []).map((record) => ({ kind: "contact" as const, record })),
  ];
  const update = async (kind: Client["kind"], slug: string, hash: string, set: Record<string, string | null>) => {
    const answer = await commands.crmClientUpdate(tenantId, kind, slug, hash, set);
    if (answer.status === "error") refusal.show(answer.error);
    return answer.status === "ok" ? answer.data.record_hash : null;
  };
  const change = async (client: Client, set: Record<string, string | null>) => {
    if (!client.record.recordHash || Object.keys(set).length === 0) return;
    if ((await update(client.kind, client.record.slug, client.record.recordHash, set)) !== null) {
      setEditing(null);
      reread();
    }
  };
  const remove = async (client: Client) => {
    if (!client.record.recordHash) return;
    const hash = await update(client.kind, client.record.slug, client.record.recordHash, { deleted: "true" });
    if (hash === null) return;
    setRemoved([...removed.filter((r) => r.slug !== client.record.slug || r.kind !== client.kind), { kind: client.kind, slug: client.record.slug, name: client.record.name, recordHash: hash }]);
    reread();
  };
  const restore = async (gone: Removed) => {
    if ((await update(gone.kind, gone.slug, gone.recordHash, { deleted: null })) === null) return;
    setRemoved(removed.filter((r) => r !== gone));
    reread();
  };
  return (
    <div className="stack">
      <ul className="list">
        {clients.map((client) => {
          const key = `${client.kind}/${client.record.slug}`;
          return (
            <li key={key} className="list-row client-card" data-client={client.record.slug}>
              <div className="stack">
                <strong>{client.record.name}</strong>
                <span className="muted">{client.kind === "account" ? (client.record as CrmAccount).industry : (client.record as CrmContact).title}</span>
              </div>
              <div className="row">
                <Button onClick={() => setOpen(open === key ? null : key)}>{t.activity}</Button>
                {client.record.recordHash && <Button onClick={() => setEditing(editing === key ? null : key)}>{t.edit}</Button>}
                {snapshot.viewerIsAdmin === true && client.record.recordHash && <Button kind="danger" onClick={() => void remove(client)}>{t.delete}</Button>}
              </div>
              {editing === key && client.record.recordHash && (
                <ClientEditor key={client.record.recordHash} client={client} accounts={snapshot.accounts} onSave={(set) => void change(client, set)} onCancel={() => setEditing(null)} />
              )}
              {open === key && <Activity tenantId={tenantId} client={client} reread={reread} />}
            </li>
          );
        })}
      </ul>
      {removed.length > 0 && (
        <section className="stack" aria-label={t.recentlyDeleted}>
          <h4>{t.recentlyDeleted}</h4>
          <ul className="list">
            {removed.map((gone) => (
              <li key={`${gone.kind}/${gone.slug}`} className="list-row" data-removed={gone.slug}>
                <span>{gone.name}</span>
                <Button onClick={() => void restore(gone)}>{t.restore}</Button>
              </li>
            ))}
          </ul>
        </section>
      )}
      <form
        className="row"
        aria-label={t.newCompany}
        onSubmit={async (e) => {
          e.preventDefault();
          const answer = await commands.crmClientCreate(tenantId, "account", createId, { name }, null);
          if (answer.status === "ok") {
            setCreateId(uuid());
            setName("");
            reread();
          } else refusal.show(answer.error);
        }}
      >
        <input aria-label={t.newCompany} value={name} onChange={(e) => setName(e.target.value)} />
        <Button kind="primary" type="submit">{t.save}</Button>
      </form>
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </div>
  );
}

function StatusesTab({ tenantId, snapshot, reread }: { tenantId: string; snapshot: CrmSnapshot; reread: Reread }) {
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

function PanelsTab({ tenantId, reread }: { tenantId: string; reread: Reread }) {
  const t = useTexts(salesTexts);
  const c = useTexts(common);
  const refusal = useRefusal(reread);
  const [attempt, setAttempt] = useState(0);
  const load = useLoad(() => commands.crmPanels(tenantId), [tenantId, attempt]);
  const [names, setNames] = useState<string[]>(() => Array<string>(PANEL_SIZE).fill(""));
  // One save id per answer, kept for its retries.
  const [saveId, setSaveId] = useState(uuid);
  const [saved, setSaved] = useState(false);
  return (
    <div className="stack">
      <form
        className="stack"
        onSubmit={async (e) => {
          e.preventDefault();
          const admired = panelNames(names);
          const answer = await commands.crmPanelSave(tenantId, saveId, admired, new Date().toISOString());
          if (answer.status === "ok") {
            setSaved(true);
            setSaveId(uuid());
            setAttempt(attempt + 1);
          } else refusal.show(answer.error);
        }}
      >
        <fieldset className="stack">
          <legend>{t.panelNames}</legend>
          {names.map((name, i) => (
            <input
              key={i}
              aria-label={t.panelName(i + 1)}
              value={name}
              onChange={(e) => {
                setNames(names.map((n, j) => (j === i ? e.target.value : n)));
                // Changed names are a new answer; only a retry of the same names reuses its id.
                setSaveId(uuid());
                setSaved(false);
              }}
            />
          ))}
        </fieldset>
        <Button kind="primary" type="submit">{t.savePanel}</Button>
        {saved && <p role="status">{t.panelSaved}</p>}
      </form>
      {load.state === "loading" && <Skeleton lines={2} label={c.loading} />}
      {load.state === "error" && <ErrorMessage text={load.error} onRetry={() => setAttempt(attempt + 1)} retryLabel={c.tryAgain} />}
      {load.state === "ok" &&
        (load.data.panels.length === 0 ? (
          <p className="muted">{t.panelsEmpty}</p>
        ) : (
          <ul className="list">
            {load.data.panels.map((p, i) => (
              <li key={i} className="list-row">
                <span className="muted">{t.savedBy(p.memberId, p.savedAt)}</span>
                <span>{p.admired.join(", ")}</span>
              </li>
            ))}
          </ul>
        ))}
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </div>
  );
}

export type SalesTab = "deals" | "clients" | "statuses" | "panels";

/** The sales desk's own tabs over one snapshot read; a refusal that needs a fresh read reads it again. */
export function SalesDesk({ tenantId, tab, runsEnded = 0 }: { tenantId: string; tab: SalesTab; runsEnded?: number }) {
  const t = useTexts(salesTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  const [attempt, setAttempt] = useState(0);
  const [activation, setActivation] = useState<string | null>(null);
  const load = useLoad(() => commands.crmSnapshot(tenantId), [tenantId, attempt]);
  const reread = () => setAttempt((n) => n + 1);
  // While a fresh read runs the tab keeps the last one on screen, so open cards and forms stay.
  const last = useRef<CrmSnapshot | null>(null);
  if (load.state === "ok") last.current = load.data;
  if (load.state === "preview") return <p className="muted">{c.availableInDesktopApp}</p>;
  if (load.state === "loading" && last.current === null) return <Skeleton lines={3} label={c.loading} />;
  if (load.state === "error") {
    if (refusalCode(load.error) === "sales_not_active")
      return (
        <div className="stack">
          <p>{t.notActive}</p>
          <Button
            kind="primary"
            onClick={async () => {
              const answer = await commands.crmActivateSales(tenantId);
              if (answer.status === "ok") reread();
              else setActivation(refusalSentence(answer.error, language));
            }}
          >
            {t.activate}
          </Button>
          {activation && <p role="alert">{activation}</p>}
        </div>
      );
    return <ErrorMessage text={refusalSentence(load.error, language)} onRetry={reread} retryLabel={c.tryAgain} />;
  }
  const snapshot = load.state === "ok" ? load.data : last.current;
  if (snapshot === null) return null;
  switch (tab) {
    case "deals":
      return <DealsTab tenantId={tenantId} snapshot={snapshot} runsEnded={runsEnded} reread={reread} />;
    case "clients":
      return <ClientsTab tenantId={tenantId} snapshot={snapshot} reread={reread} />;
    case "statuses":
      // Only a member who may set them edits the statuses; everyone else sees them.
      return snapshot.canEditPipeline === true ? (
        <StatusesTab tenantId={tenantId} snapshot={snapshot} reread={reread} />
      ) : (
        <ul className="list">
          {(snapshot.pipeline ?? []).map((st) => (
            <li key={st.name} className="list-row">
              {st.name} · {stageName(st.stage, t)}
            </li>
          ))}
        </ul>
      );
    case "panels":
      return <PanelsTab tenantId={tenantId} reread={reread} />;
  }
}
