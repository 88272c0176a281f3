import { useState, type ReactNode } from "react";
import { Button, ErrorMessage, FormSection } from "../../components/ui";
import {
  commands,
  type FinanceDealInput,
  type FinanceDealStatus,
  type FinanceDealType,
  type FinanceDecisionType,
  type FinanceEvidenceCategory,
  type FinanceEvidenceInput,
  type FinanceEvidenceType,
  type FinanceMateriality,
  type FinanceStamp,
  type Result,
} from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useFinanceWord } from "../../lib/labels/finance";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../../pages/parts";
import { sha256OfFile } from "./file-hash";
import { Choice, Pager, refusalText, Text } from "./shared";
import { financeTexts } from "./texts";

const DEAL_TYPES: FinanceDealType[] = ["m-and-a-buy", "m-and-a-sell", "financing-debt", "financing-equity", "joint-venture", "divestiture", "commercial-agreement", "other"];
const DEAL_STATUSES: FinanceDealStatus[] = ["pipeline", "diligence", "signing", "closing", "closed", "terminated"];
const MATERIALITIES: FinanceMateriality[] = ["non-material", "material", "highly-material"];
const EVIDENCE_TYPES: FinanceEvidenceType[] = ["screenshot", "system-log", "signed-doc", "third-party-confirm", "calculation-workbook", "transcript", "other"];
const CATEGORIES: FinanceEvidenceCategory[] = ["sox-control", "journal-entry", "deal", "board-pack-decision", "internal-audit-finding"];
const DECISION_TYPES: FinanceDecisionType[] = ["deal", "journal-entry", "board-pack-decision"];
const PAGE = 20;

const orNull = (text: string) => (text === "" ? null : text);

function Saved({ error, sha8 }: { error: string | null; sha8: string | null }) {
  const t = useTexts(financeTexts);
  const c = useTexts(common);
  if (error) return <ErrorMessage text={refusalText(error)} retryLabel={c.tryAgain} />;
  return sha8 ? (
    <p role="status" data-testid="finance-saved">
      {t.saved(sha8)}
    </p>
  ) : null;
}

/** A record form's write: busy while it runs, then the refusal or the saved record's short hash, and the list read again. */
function useRecordWrite() {
  const [version, setVersion] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sha8, setSha8] = useState<string | null>(null);
  const write = async (run: () => Promise<Result<{ sha8: string }, string>>) => {
    setBusy(true);
    setError(null);
    const answer = await run();
    setBusy(false);
    if (answer.status === "error") return setError(answer.error);
    setSha8(answer.data.sha8);
    setVersion((v) => v + 1);
  };
  return { version, busy, error, sha8, write };
}

/** A record's form: its fields, the save button and what the save answered. */
function RecordForm({ saving, onSave, children }: { saving: ReturnType<typeof useRecordWrite>; onSave: () => void; children: ReactNode }) {
  const t = useTexts(financeTexts);
  return (
    <form className="stack" onSubmit={(e) => { e.preventDefault(); onSave(); }}>
      {children}
      <Button type="submit" kind="primary" busy={saving.busy}>
        {t.save}
      </Button>
      <Saved error={saving.error} sha8={saving.sha8} />
    </form>
  );
}

export function DealsPanel({ tenantId }: { tenantId: string }) {
  const t = useTexts(financeTexts);
  const word = useFinanceWord();
  const [offset, setOffset] = useState(0);
  const saving = useRecordWrite();
  const load = useLoad(() => commands.financeDealList(tenantId, PAGE, offset), [tenantId, offset, saving.version]);
  const [deal, setDeal] = useState({
    deal_id: "", deal_name: "", deal_type: "m-and-a-buy" as FinanceDealType, status: "pipeline" as FinanceDealStatus, deal_lead: "",
    counterparty_id: "", materiality: "material" as FinanceMateriality, target_close_date: "", actual_close_date: "", deal_size_usd: "",
  });
  const [notes, setNotes] = useState("");
  const set = (key: keyof typeof deal) => (value: string) => setDeal((d) => ({ ...d, [key]: value }));
  const save = () =>
    saving.write(() => {
      const record: FinanceDealInput = {
        ...deal,
        target_close_date: orNull(deal.target_close_date),
        actual_close_date: orNull(deal.actual_close_date),
        // Kept as the member typed it: the runtime keeps the exact decimal.
        deal_size_usd: orNull(deal.deal_size_usd),
        audit_evidence_attached: null,
      };
      return commands.financeDealWrite(tenantId, record, orNull(notes));
    });
  return (
    <div className="stack" data-testid="finance-deals">
      <LoadView load={load}>
        {(page) => (
          <div className="stack">
            {page.items.length === 0 ? (
              <p className="muted">{t.empty}</p>
            ) : (
              <ul data-testid="finance-deal-list">
                {page.items.map((item) => (
                  <li key={item.sha8}>
                    <code>{item.sha8}</code> {item.frontmatter.deal_name} · {word(item.frontmatter.status)}
                    {item.frontmatter.deal_size_usd !== null && <> · USD {item.frontmatter.deal_size_usd}</>}
                  </li>
                ))}
              </ul>
            )}
            <Pager offset={offset} limit={PAGE} total={page.total} shown={page.items.length} onOffset={setOffset} texts={t} />
          </div>
        )}
      </LoadView>
      <RecordForm saving={saving} onSave={() => void save()}>
        <FormSection title={t.dealSection}>
          <Text id="deal-name" label={t.dealName} value={deal.deal_name} onChange={set("deal_name")} />
          <Text id="deal-id" label={t.dealId} value={deal.deal_id} onChange={set("deal_id")} />
          <Choice id="deal-type" label={t.dealType} value={deal.deal_type} words={DEAL_TYPES} wordLabel={word} onChange={set("deal_type")} />
          <Choice id="deal-status" label={t.dealStatus} value={deal.status} words={DEAL_STATUSES} wordLabel={word} onChange={set("status")} />
        </FormSection>
        <FormSection title={t.peopleSection}>
          <Text id="deal-lead" label={t.dealLead} value={deal.deal_lead} onChange={set("deal_lead")} />
          <Text id="deal-counterparty" label={t.counterparty} value={deal.counterparty_id} onChange={set("counterparty_id")} />
        </FormSection>
        <FormSection title={t.sizeSection}>
          <Text id="deal-size" label={t.dealSize} hint={t.dealSizeHint} value={deal.deal_size_usd} onChange={set("deal_size_usd")} />
          <Choice id="deal-materiality" label={t.materiality} value={deal.materiality} words={MATERIALITIES} wordLabel={word} onChange={set("materiality")} />
          <Text id="deal-target" type="date" label={t.targetClose} value={deal.target_close_date} onChange={set("target_close_date")} />
          <Text id="deal-actual" type="date" label={t.actualClose} value={deal.actual_close_date} onChange={set("actual_close_date")} />
        </FormSection>
        <FormSection>
          <Text id="deal-notes" label={t.notes} value={notes} onChange={setNotes} multiline />
        </FormSection>
      </RecordForm>
    </div>
  );
}

export function EvidencePanel({ tenantId }: { tenantId: string }) {
  const t = useTexts(financeTexts);
  const word = useFinanceWord();
  const saving = useRecordWrite();
  const load = useLoad(() => commands.financeEvidenceList(tenantId, PAGE, 0), [tenantId, saving.version]);
  const [ev, setEv] = useState<FinanceEvidenceInput>({
    evidence_id: "", evidence_type: "signed-doc", captured_date: "", captured_by: "", linked_to_category: "deal", linked_to_id: "",
    storage_location: "", hash_sha256: "", retention_through: "",
  });
  const set = (key: keyof FinanceEvidenceInput) => (value: string) => setEv((d) => ({ ...d, [key]: value }));
  const save = () => saving.write(() => commands.financeEvidenceWrite(tenantId, ev, null));
  return (
    <div className="stack" data-testid="finance-evidence">
      <LoadView load={load}>
        {(page) =>
          page.items.length === 0 ? (
            <p className="muted">{t.empty}</p>
          ) : (
            <ul>
              {page.items.map((item) => (
                <li key={item.sha8}>
                  <code>{item.sha8}</code> {item.frontmatter.evidence_id} · <code>{item.frontmatter.hash_sha256}</code>
                </li>
              ))}
            </ul>
          )
        }
      </LoadView>
      <RecordForm saving={saving} onSave={() => void save()}>
        <FormSection title={t.evidenceSection}>
          <Text id="evidence-id" label={t.evidenceId} value={ev.evidence_id} onChange={set("evidence_id")} />
          <Choice id="evidence-type" label={t.evidenceType} value={ev.evidence_type} words={EVIDENCE_TYPES} wordLabel={word} onChange={set("evidence_type")} />
          <Text id="evidence-captured" type="date" label={t.capturedDate} value={ev.captured_date} onChange={set("captured_date")} />
          <Text id="evidence-owner" label={t.capturedBy} value={ev.captured_by} onChange={set("captured_by")} />
        </FormSection>
        <FormSection title={t.linkSection}>
          <Choice id="evidence-category" label={t.linkedCategory} value={ev.linked_to_category} words={CATEGORIES} wordLabel={word} onChange={set("linked_to_category")} />
          <Text id="evidence-linked" label={t.linkedId} value={ev.linked_to_id} onChange={set("linked_to_id")} />
        </FormSection>
        <FormSection title={t.keptSection}>
          <Text id="evidence-location" label={t.storage} value={ev.storage_location} onChange={set("storage_location")} />
          <Text id="evidence-retention" type="date" label={t.retention} value={ev.retention_through} onChange={set("retention_through")} />
          <Text id="evidence-hash" label={t.hash} hint={t.hashHint} value={ev.hash_sha256} onChange={set("hash_sha256")} />
          <div className="form-grid-action">
            <label className="btn btn-ghost">
              {t.computeHash}
              <input
                type="file"
                hidden
                data-testid="evidence-file"
                onChange={async (e) => {
                  const file = e.target.files?.[0];
                  if (file) set("hash_sha256")(await sha256OfFile(file));
                }}
              />
            </label>
          </div>
        </FormSection>
      </RecordForm>
    </div>
  );
}

export function StampPanel({ tenantId }: { tenantId: string }) {
  const t = useTexts(financeTexts);
  const word = useFinanceWord();
  const c = useTexts(common);
  const deals = useLoad(() => commands.financeDealList(tenantId, 100, 0), [tenantId]);
  const evidence = useLoad(() => commands.financeEvidenceList(tenantId, 100, 0), [tenantId]);
  const [decisionType, setDecisionType] = useState<FinanceDecisionType>("deal");
  const [decision, setDecision] = useState("");
  const [chosen, setChosen] = useState<string[]>([]);
  const [controls, setControls] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [stamp, setStamp] = useState<FinanceStamp | null>(null);
  const create = async () => {
    setBusy(true);
    setError(null);
    const controlIds = controls.split("\n").map((line) => line.trim()).filter((line) => line !== "");
    const answer = await commands.financeSoxStamp(tenantId, decisionType, decision, chosen, controlIds);
    setBusy(false);
    if (answer.status === "error") return setError(answer.error);
    setStamp(answer.data.stamp);
  };
  return (
    <form className="stack" data-testid="finance-stamp" onSubmit={(e) => { e.preventDefault(); void create(); }}>
      <Choice id="stamp-type" label={t.decisionType} value={decisionType} words={DECISION_TYPES} wordLabel={word} onChange={setDecisionType} />
      <LoadView load={deals}>
        {(page) => (
          <Choice
            id="stamp-decision"
            label={t.savedDeal}
            value={decision}
            words={["", ...page.items.map((item) => item.sha8)]}
            wordLabel={(sha8) => page.items.find((item) => item.sha8 === sha8)?.frontmatter.deal_name ?? ""}
            onChange={setDecision}
          />
        )}
      </LoadView>
      <LoadView load={evidence}>
        {(page) => (
          <fieldset>
            <legend>{t.savedEvidence}</legend>
            {page.items.map((item) => (
              <label key={item.sha8} className="row">
                <input
                  type="checkbox"
                  data-testid={`stamp-evidence-${item.sha8}`}
                  checked={chosen.includes(item.sha8)}
                  onChange={(e) => setChosen((now) => (e.target.checked ? [...now, item.sha8] : now.filter((s) => s !== item.sha8)))}
                />
                <code>{item.sha8}</code> {item.frontmatter.evidence_id}
              </label>
            ))}
          </fieldset>
        )}
      </LoadView>
      <Text id="stamp-controls" label={t.controls} value={controls} onChange={setControls} multiline />
      <Button type="submit" kind="primary" busy={busy}>
        {t.stamp}
      </Button>
      {error && <ErrorMessage text={refusalText(error)} retryLabel={c.tryAgain} />}
      {stamp && (
        <dl data-testid="finance-stamp-result">
          <dt>{t.dealName}</dt>
          <dd>{stamp.decision_text}</dd>
          <dt>{t.savedEvidence}</dt>
          <dd>{stamp.evidence_ids.map((e) => e.evidence_id).join(", ")}</dd>
          <dt>{t.stampHash}</dt>
          <dd>
            <code data-testid="finance-stamp-hash">{stamp.stamp_hash}</code>
          </dd>
        </dl>
      )}
    </form>
  );
}

export function ProvisionPanel({ tenantId }: { tenantId: string }) {
  const t = useTexts(financeTexts);
  const load = useLoad(() => commands.financeProvisionState(tenantId), [tenantId]);
  return (
    <LoadView load={load}>
      {(state) => (
        <dl data-testid="finance-provision">
          <dt>{t.packs}</dt>
          <dd>{state.schema_packs.join(", ") || t.empty}</dd>
          <dt>{t.entryTypes}</dt>
          <dd>{state.active_entry_types.join(", ") || t.empty}</dd>
        </dl>
      )}
    </LoadView>
  );
}
