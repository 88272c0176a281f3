import { useState, type FormEvent } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card } from "../../components/ui";
import { common } from "../../i18n/common";
import { commands } from "../../generated/commands";
import type { Firewall, WritingMaxDraft } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useDescribeFailure } from "../../lib/failure";
import { useSampleKind } from "../../lib/labels/sample-kinds";
import { voiceViolationTexts } from "../../lib/labels/writing";
import { writingTexts } from "./texts";

/** "none" is the one provider that means no model ran; any other is a real draft. */
export function isRealDraft(draft: WritingMaxDraft): boolean {
  return draft.provider !== "none";
}

function optional(text: string): string | null {
  return text.trim() === "" ? null : text.trim();
}

function Rules({ firewall }: { firewall: Firewall }) {
  const t = useTexts(writingTexts);
  const rules = [
    firewall.voice_name ? t.voiceName(firewall.voice_name) : null,
    firewall.no_em_dash ? t.noEmDash : null,
    firewall.no_exclamation ? t.noExclamation : null,
    (firewall.banned_phrases ?? []).length > 0 ? t.bannedPhrases((firewall.banned_phrases ?? []).join(", ")) : null,
    (firewall.banned_registers ?? []).length > 0 ? t.bannedRegisters((firewall.banned_registers ?? []).join(", ")) : null,
  ].filter((r): r is string => r !== null);
  if (rules.length === 0) return null;
  return (
    <section aria-label={t.rules}>
      <h4>{t.rules}</h4>
      <ul className="list">
        {rules.map((r) => (
          <li key={r} className="list-row">
            {r}
          </li>
        ))}
      </ul>
    </section>
  );
}

function Quality({ draft }: { draft: WritingMaxDraft }) {
  const t = useTexts(writingTexts);
  const v = useTexts(voiceViolationTexts);
  // A clean verdict may still list what the validator noticed; only a degraded draft is flagged.
  if (!draft.degraded) return null;
  const violations =
    draft.violations.length > 0 ? (
      <ul className="list">
        {draft.violations.map((found, i) => (
          <li key={i} className="list-row">
            {v.violation(found.kind, found.detail, found.count)}
          </li>
        ))}
      </ul>
    ) : null;
  const sentence =
    draft.reason === "humanizer_unavailable" ? t.fellBack : draft.reason === "firewall_violation" ? t.violated : t.otherDegraded;
  return (
    <div role="status">
      <p>{sentence}</p>
      {violations}
    </div>
  );
}

function DraftView({ draft }: { draft: WritingMaxDraft }) {
  const t = useTexts(writingTexts);
  const sampleKind = useSampleKind();
  const why = draft.reason ? t.emptyWhy(draft.reason) : null;
  if (!isRealDraft(draft))
    return (
      <div role="status" className="stack">
        <p>{t.empty}</p>
        {why ? <p className="muted">{why}</p> : null}
      </div>
    );
  return (
    <article className="stack writing-draft" aria-label={t.draft}>
      <Quality draft={draft} />
      {/* The draft is shown as text, never as markup. */}
      <div className="draft-text" style={{ whiteSpace: "pre-wrap" }}>
        {draft.draft_text}
      </div>
      {draft.series ? <p className="muted">{t.inSeries(draft.series)}</p> : null}
      <section aria-label={t.grounding(draft.sample_count)}>
        <h4>{t.grounding(draft.sample_count)}</h4>
        {draft.citations.length > 0 ? (
          <ul className="list">
            {draft.citations.map((c) => (
              <li key={c.sample_id} className="list-row">
                <strong>{c.title || c.ref}</strong>
                {c.kind ? <span className="muted">{sampleKind(c.kind)}</span> : null}
                {c.title && c.ref ? <span className="muted">{c.ref}</span> : null}
              </li>
            ))}
          </ul>
        ) : null}
      </section>
      {draft.voice_markers.length > 0 ? (
        <section aria-label={t.voiceMarkers}>
          <h4>{t.voiceMarkers}</h4>
          <ul className="list">
            {draft.voice_markers.map((m) => (
              <li key={m} className="list-row">
                {m}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <Rules firewall={draft.firewall} />
    </article>
  );
}

type CanvasState = { kind: "idle" } | { kind: "writing" } | { kind: "done"; draft: WritingMaxDraft } | { kind: "failed"; message: string };

/** The writing desk's canvas: a brief in, a draft in the member's voice out, with what grounded it. */
export function WritingCanvas({ scopeId, scopeType }: { scopeId: string; scopeType: string }) {
  const t = useTexts(writingTexts);
  const [brief, setBrief] = useState("");
  const [series, setSeries] = useState("");
  const [language, setLanguage] = useState("");
  const [state, setState] = useState<CanvasState>({ kind: "idle" });
  const describe = useDescribeFailure();
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (brief.trim() === "" || state.kind === "writing") return;
    setState({ kind: "writing" });
    const result = await commands.writingDraftOnMax(scopeId, brief, optional(series), optional(language), scopeType);
    setState(result.status === "ok" ? { kind: "done", draft: result.data } : { kind: "failed", message: result.error });
  };
  const c = useTexts(common);
  if (!inDesktopShell())
    return (
      <Card title={t.title} className="writing-canvas">
        <p className="muted">{c.availableInDesktopApp}</p>
      </Card>
    );
  return (
    <Card title={t.title} className="writing-canvas">
      <form className="stack" onSubmit={(e) => void submit(e)}>
        <label>
          {t.brief}
          <textarea value={brief} onChange={(e) => setBrief(e.target.value)} rows={4} />
        </label>
        <div className="row">
          <label>
            {t.series}
            <input value={series} onChange={(e) => setSeries(e.target.value)} />
          </label>
          <label>
            {t.language}
            <input value={language} onChange={(e) => setLanguage(e.target.value)} />
          </label>
        </div>
        <Button kind="primary" type="submit" disabled={brief.trim() === ""} busy={state.kind === "writing"}>
          {t.write}
        </Button>
      </form>
      {state.kind === "writing" ? <p className="muted" aria-busy="true">{t.writing}</p> : null}
      {state.kind === "failed" ? <p role="alert">{t.failed(describe(state.message).sentence)}</p> : null}
      {state.kind === "done" ? <DraftView draft={state.draft} /> : null}
    </Card>
  );
}
