import { useMemo, useState } from "react";
import { Button } from "../../components/ui";
import { commands, type CrmAccount, type CrmContact, type CrmSnapshot } from "../../generated/commands";
import { useLocale, useTexts } from "../../i18n/locale";
import { CLIENT_FIELDS, clientForm, touchedSet } from "./sales-model";
import { salesTexts } from "./sales-texts";
import { FailureText } from "../../components/FailureText";
import { Activity } from "./ClientActivity";
import { type Client, type Reread, useRefusal, uuid } from "./sales-desk-parts";

const SIZES = ["F100", "mid-market", "smb", "solo"];
const LANGUAGES = ["en", "es"];

/** A language code as the member's language names it ("English", "inglés" → "Inglés"); the code when it names none. */
export function languageName(code: string, language: string): string {
  try {
    const name = new Intl.DisplayNames([language], { type: "language", fallback: "none" }).of(code);
    return name ? name.charAt(0).toLocaleUpperCase(language) + name.slice(1) : code;
  } catch {
    return code;
  }
}

/** The closed choices first, then a value kept from elsewhere so saving never changes it unasked. */
function choicesWith(known: string[], current: string | null | undefined): string[] {
  return [...new Set([...known, ...(current ? [current] : [])])];
}

/** The whole edit form of a company or person; only the fields the member touched are sent. */
function ClientEditor({ client, accounts, onSave, onCancel }: { client: Client; accounts: CrmAccount[]; onSave: (set: Record<string, string | null>) => void; onCancel: () => void }) {
  const t = useTexts(salesTexts);
  const { language } = useLocale();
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
            <select aria-label={labels[key]} value={form[key] || "en"} onChange={(e) => set(key, e.target.value)}>
              {choicesWith(LANGUAGES, form[key]).map((l) => <option key={l} value={l}>{languageName(l, language)}</option>)}
            </select>
          ) : key === "size" ? (
            <select aria-label={labels[key]} value={form[key] ?? ""} onChange={(e) => set(key, e.target.value)}>
              {!form[key] && <option value="">—</option>}
              {choicesWith(SIZES, form[key]).map((v) => <option key={v} value={v}>{t.sizeName(v)}</option>)}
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

export function ClientsTab({ tenantId, snapshot, reread }: { tenantId: string; snapshot: CrmSnapshot; reread: Reread }) {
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
        <input aria-label={t.newCompany} placeholder={t.newCompany} value={name} onChange={(e) => setName(e.target.value)} />
        <Button kind="primary" type="submit">{t.save}</Button>
      </form>
      {refusal.message && <p role="alert"><FailureText text={refusal.message} /></p>}
    </div>
  );
}
