import { useState, type FormEvent } from "react";
import { Button, Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import type { AdminRetrievalStats, EntityMergeSuggestion } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { useControlTenant, useWorkspaces } from "../connect/workspaces";
import { brainIndexTexts } from "./brain-index-texts";
import { FailureText } from "../../components/FailureText";
import { ENTITY_KINDS, useEntityKind, type EntityKind } from "../../lib/labels/entity-kinds";

/** The entities a list of merge candidates names, each once, by name. */
export function namedEntities(suggestions: readonly EntityMergeSuggestion[]): { id: string; name: string }[] {
  const byId = new Map<string, string>();
  for (const s of suggestions) {
    if (!byId.has(s.survivor_id)) byId.set(s.survivor_id, s.survivor_name);
    if (!byId.has(s.merged_id)) byId.set(s.merged_id, s.merged_name);
  }
  return [...byId].map(([id, name]) => ({ id, name })).sort((a, b) => a.name.localeCompare(b.name));
}

/** Mention ids as typed: split on commas and line breaks, blanks and repeats dropped. */
export function parseMentionIds(text: string): string[] {
  return [...new Set(text.split(/[,\n]/).map((s) => s.trim()).filter((s) => s !== ""))];
}

function Size({ stats }: { stats: AdminRetrievalStats }) {
  const t = useTexts(brainIndexTexts);
  // Redacted counts are never shown, not even as zeros.
  if (stats.personal_isolated || stats.chunks === null || stats.files === null) return <p className="muted">{t.hidden}</p>;
  if (!stats.indexed) return <p>{t.notIndexed}</p>;
  return <p>{t.size(stats.chunks, stats.files)}</p>;
}

type EntityType = EntityKind;

function EntityTypeSelect({ value, onChange }: { value: EntityType; onChange: (type: EntityType) => void }) {
  const t = useTexts(brainIndexTexts);
  const kind = useEntityKind();
  return (
    <label>
      {t.entityType}
      <select value={value} onChange={(e) => onChange(e.target.value as EntityType)}>
        {ENTITY_KINDS.map((type) => (
          <option key={type} value={type}>
            {kind(type)}
          </option>
        ))}
      </select>
    </label>
  );
}

type Outcome = { kind: "done"; text: string } | { kind: "failed"; text: string } | null;

function MergeCandidates({ tenantId }: { tenantId: string }) {
  const t = useTexts(brainIndexTexts);
  const [entityType, setEntityType] = useState<EntityType>("person");
  const [minConfidence, setMinConfidence] = useState("0.7");
  const [busy, setBusy] = useState(false);
  const [list, setList] = useState<EntityMergeSuggestion[] | null>(null);
  const [confirming, setConfirming] = useState<EntityMergeSuggestion | null>(null);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const confidence = Number(minConfidence);
  const usable = minConfidence.trim() !== "" && Number.isFinite(confidence) && confidence >= 0 && confidence <= 1;

  const find = async (e: FormEvent) => {
    e.preventDefault();
    if (!usable || busy) return;
    setBusy(true);
    setOutcome(null);
    setConfirming(null);
    const result = await commands.adminEntitiesSuggestMerges(tenantId, entityType, confidence);
    setBusy(false);
    if (result.status === "ok") setList(result.data.suggestions);
    else {
      setList(null);
      setOutcome({ kind: "failed", text: t.failed(result.error) });
    }
  };

  const merge = async (s: EntityMergeSuggestion) => {
    setBusy(true);
    const result = await commands.adminEntitiesMerge(tenantId, s.survivor_id, s.merged_id);
    setBusy(false);
    setConfirming(null);
    if (result.status === "error") {
      setOutcome({ kind: "failed", text: t.failed(result.error) });
      return;
    }
    const r = result.data;
    setOutcome({ kind: "done", text: r.already_merged ? t.alreadyMerged(s.merged_name, s.survivor_name) : t.merged(s.merged_name, s.survivor_name, r.mentions_moved) });
    // The merged entity is gone, and with it every candidate that named it.
    setList((prev) => prev?.filter((x) => x.merged_id !== s.merged_id && x.survivor_id !== s.merged_id) ?? null);
  };

  return (
    <section className="card-part" aria-label={t.candidates}>
      <h3>{t.candidates}</h3>
      <form className="row" onSubmit={(e) => void find(e)}>
        <EntityTypeSelect value={entityType} onChange={setEntityType} />
        <label>
          {t.minConfidence}
          <input type="number" min={0} max={1} step={0.05} value={minConfidence} onChange={(e) => setMinConfidence(e.target.value)} />
        </label>
        <Button type="submit" disabled={!usable} busy={busy && confirming === null}>
          {t.find}
        </Button>
      </form>
      {list !== null && list.length === 0 ? <p role="status">{t.noCandidates}</p> : null}
      {list !== null && list.length > 0 ? (
        <>
          <p className="muted">{t.candidateCount(list.length)}</p>
          <ul className="list merge-candidates">
            {list.map((s) => (
              <li key={`${s.survivor_id}\u0000${s.merged_id}`} className="list-row">
                <span>{t.candidate(s.merged_name, s.survivor_name)}</span>
                <span className="muted">{t.confidence(Math.round(s.confidence * 100))}</span>
                <span className="muted">{s.reason}</span>
                {confirming === s ? (
                  <span role="group" aria-label={t.mergeConfirm(s.merged_name, s.survivor_name)} className="row">
                    <span>{t.mergeConfirm(s.merged_name, s.survivor_name)}</span>
                    <Button kind="danger" busy={busy} onClick={() => void merge(s)}>
                      {t.confirmMerge}
                    </Button>
                    <Button kind="ghost" disabled={busy} onClick={() => setConfirming(null)}>
                      {t.cancel}
                    </Button>
                  </span>
                ) : (
                  <Button disabled={busy} onClick={() => setConfirming(s)}>
                    {t.merge}
                  </Button>
                )}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {outcome ? <p role={outcome.kind === "failed" ? "alert" : "status"}><FailureText text={outcome.text} /></p> : null}
    </section>
  );
}

function SplitEntity({ tenantId }: { tenantId: string }) {
  const t = useTexts(brainIndexTexts);
  const [from, setFrom] = useState("");
  const [name, setName] = useState("");
  const [mentions, setMentions] = useState("");
  const [entityType, setEntityType] = useState<EntityType>("person");
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const ids = parseMentionIds(mentions);
  // There is no list of a kind's entities; the merge candidates at any confidence name them.
  const known = useLoad(() => commands.adminEntitiesSuggestMerges(tenantId, entityType, 0), [tenantId, entityType]);
  const entities = known.state === "ok" ? namedEntities(known.data.suggestions) : [];
  const fromName = entities.find((e) => e.id === from)?.name ?? "";
  const ready = from.trim() !== "" && name.trim() !== "" && ids.length > 0;

  const split = async () => {
    setBusy(true);
    const result = await commands.adminEntitiesSplit(tenantId, from.trim(), name.trim(), ids, entityType);
    setBusy(false);
    setConfirming(false);
    if (result.status === "error") setOutcome({ kind: "failed", text: t.failed(result.error) });
    else {
      setOutcome({ kind: "done", text: t.splitDone(name.trim(), result.data.mentions_moved) });
      setMentions("");
    }
  };

  return (
    <section className="card-part" aria-label={t.split}>
      <h3>{t.split}</h3>
      <p className="muted">{t.splitHint}</p>
      <form
        className="stack"
        onSubmit={(e) => {
          e.preventDefault();
          if (ready) setConfirming(true);
        }}
      >
        <label>
          {t.fromEntity}
          <select value={from} onChange={(e) => (setFrom(e.target.value), setConfirming(false))}>
            <option value="">{t.entityPick}</option>
            {entities.map((entity) => (
              <option key={entity.id} value={entity.id}>
                {entity.name}
              </option>
            ))}
          </select>
        </label>
        {known.state === "ok" && entities.length === 0 ? <p className="muted">{t.noEntities}</p> : null}
        <label>
          {t.newName}
          <input value={name} onChange={(e) => (setName(e.target.value), setConfirming(false))} />
        </label>
        <EntityTypeSelect value={entityType} onChange={(type) => (setEntityType(type), setFrom(""), setConfirming(false))} />
        <label>
          {t.mentionIds}
          <textarea value={mentions} onChange={(e) => (setMentions(e.target.value), setConfirming(false))} />
        </label>
        {confirming ? (
          <div role="group" aria-label={t.splitConfirm(ids.length, fromName, name.trim())} className="row">
            <span>{t.splitConfirm(ids.length, fromName, name.trim())}</span>
            <Button kind="danger" busy={busy} onClick={() => void split()}>
              {t.confirmSplit}
            </Button>
            <Button kind="ghost" disabled={busy} onClick={() => setConfirming(false)}>
              {t.cancel}
            </Button>
          </div>
        ) : (
          <Button type="submit" disabled={!ready}>
            {t.splitAction}
          </Button>
        )}
      </form>
      {outcome ? <p role={outcome.kind === "failed" ? "alert" : "status"}><FailureText text={outcome.text} /></p> : null}
    </section>
  );
}

export function WorkspaceIndex({ tenantId }: { tenantId: string }) {
  const stats = useLoad(() => commands.adminRetrievalStats(tenantId), [tenantId]);
  return (
    <>
      <LoadView load={stats}>{(data) => <Size stats={data} />}</LoadView>
      <MergeCandidates key={`merge-${tenantId}`} tenantId={tenantId} />
      <SplitEntity key={`split-${tenantId}`} tenantId={tenantId} />
    </>
  );
}

/** The size of a workspace's brain index and the curation of its entities, for administrators. */
export function BrainIndexSection() {
  const t = useTexts(brainIndexTexts);
  const workspaces = useWorkspaces();
  const control = useControlTenant();
  const [chosen, setChosen] = useState<string | null>(null);
  const tenantId = chosen !== null && workspaces.some((w) => w.id === chosen) ? chosen : control;
  return (
    <section id="settings-brain-index">
      <Card title={t.title}>
        {tenantId === null ? (
          <p className="muted">{t.noWorkspace}</p>
        ) : (
          <div className="stack">
            {workspaces.length > 1 ? (
              <label>
                {t.workspace}
                <select value={tenantId} onChange={(e) => setChosen(e.target.value)}>
                  {workspaces.map((w) => (
                    <option key={w.id} value={w.id}>
                      {w.name}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            <WorkspaceIndex key={tenantId} tenantId={tenantId} />
          </div>
        )}
      </Card>
    </section>
  );
}
