import { useEffect, useId, useState } from "react";
import { ArrowUp, FileText, ThumbsDown, ThumbsUp } from "lucide-react";
import { Button, GrowingTextarea, Notice, Skeleton } from "../../components/ui";
import type { FormEvent } from "react";
import { commands } from "../../generated/commands";
import type { RetrievalCitation, RetrievalContextChunk, RetrievalResponse } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { HandOff } from "./HandOff";
import { brainTexts } from "./texts";
import { useServiceUnreachable } from "../../components/ui/ServiceReach";
import { isUnreachableFailure, useFailureSentence } from "../../lib/failure";
import { useFormatDateTime, useFormatDay } from "../../lib/format";
import { sourceMoment, sourceTitle, weakMatch } from "./sources";
import { openableUri } from "../../lib/openable-uri";

/** A source's date as the member reads dates elsewhere; a bare day stays a day. */
function useSourceDate(): (timestamp: string) => string | null {
  const dateTime = useFormatDateTime();
  const day = useFormatDay();
  return (timestamp) => {
    const moment = sourceMoment(timestamp);
    if (moment === null) return null;
    return /^\d{4}-\d{2}-\d{2}$/.test(moment) ? day(moment) : dateTime(moment);
  };
}

/**
 * Answering on the member's own subscription needs both facts: the subscription plane signed in
 * for this scope and the scope's sealing credential on this device. Anything else, including a
 * probe that fails, keeps the runtime's answer path.
 */
async function askOnOwnSubscription(scopeId: string): Promise<boolean> {
  const [plane, credential] = await Promise.all([
    commands.machineSubscriptionPlaneStatus(scopeId).catch(() => null),
    commands.tenantPersonalCredentialProbe(scopeId).catch(() => null),
  ]);
  return plane?.status === "ok" && plane.data === "signed_in" && credential?.status === "ok" && credential.data === "attached";
}

function mintFeedbackId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `fb-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export type AnswerPart = { text: string } | { marker: string; citation: number };

/**
 * The answer text with its citation markers found: "[2]" names the second citation, "[c7]" the
 * citation with that chunk id. A marker naming no citation of this answer stays plain text.
 */
export function answerParts(answer: string, citations: RetrievalCitation[]): AnswerPart[] {
  const parts: AnswerPart[] = [];
  let last = 0;
  for (const match of answer.matchAll(/\[([^\[\]\s]{1,64})\]/g)) {
    const label = match[1];
    const n = /^\d+$/.test(label) ? Number(label) : NaN;
    const index = Number.isInteger(n) && n >= 1 && n <= citations.length ? n - 1 : citations.findIndex((c) => c.chunk_id === label);
    if (index < 0) continue;
    if (match.index > last) parts.push({ text: answer.slice(last, match.index) });
    parts.push({ marker: match[0], citation: index });
    last = match.index + match[0].length;
  }
  if (last < answer.length) parts.push({ text: answer.slice(last) });
  return parts;
}

function AnswerText({ answer, citations, titles, anchor }: { answer: string; citations: RetrievalCitation[]; titles: string[]; anchor: string }) {
  const t = useTexts(brainTexts);
  return (
    <p className="answer-text">
      {answerParts(answer, citations).map((part, i) =>
        "text" in part ? (
          part.text
        ) : (
          <a key={i} className="citation-marker" href={`#${anchor}-${part.citation}`} aria-label={t.sourceMarker(part.citation + 1, titles[part.citation])}>
            [{part.citation + 1}]
          </a>
        ),
      )}
    </p>
  );
}

function Citation({ citation, number, title, id }: { citation: RetrievalCitation; number: number; title: string; id: string }) {
  const t = useTexts(brainTexts);
  const dated = useSourceDate();
  const href = openableUri(citation.source_uri);
  const date = dated(citation.timestamp) ?? t.undated;
  return (
    <li className="citation" id={id}>
      <div className="citation-head">
        <span className="citation-number" aria-hidden="true">
          {number}
        </span>
        <FileText className="citation-icon" size={16} aria-hidden="true" />
        {href ? (
          <a className="citation-source" href={href} rel="noopener noreferrer">
            {title}
          </a>
        ) : (
          <span className="citation-source">{title}</span>
        )}
        <span className="muted citation-date">{date}</span>
      </div>
      <p className="citation-snippet">{citation.snippet}</p>
    </li>
  );
}

/** Each citation's name for the member, numbered in the answer's order. */
function useSourceTitles(citations: RetrievalCitation[], context: RetrievalContextChunk[]): string[] {
  const t = useTexts(brainTexts);
  return citations.map((c, i) => sourceTitle(c, context) ?? t.untitledSource(i + 1));
}

export { handOffPath } from "./HandOff";

type UnlockState = { kind: "checking" } | { kind: "ready" } | { kind: "elsewhere" } | { kind: "unlocking" } | { kind: "refused" } | { kind: "failed"; message: string };

/**
 * The layer is locked because this device holds no credential for it. A passkey enrolled for the
 * workspace brings the credential back; without one the member signs in again.
 */
function UnlockPersonalLayer({ scopeId, onUnlocked }: { scopeId: string; onUnlocked: () => void }) {
  const t = useTexts(brainTexts);
  const [state, setState] = useState<UnlockState>({ kind: "checking" });
  useEffect(() => {
    let live = true;
    commands
      .personalPasskeyRecoveryAvailable()
      .catch(() => false)
      .then((available) => {
        if (live) setState(available ? { kind: "ready" } : { kind: "elsewhere" });
      });
    return () => {
      live = false;
    };
  }, []);
  const unlock = async () => {
    setState({ kind: "unlocking" });
    const result = await commands.personalPasskeyRecoveryRecover(scopeId);
    if (result.status === "error") setState({ kind: "failed", message: result.error });
    else if (result.data.unlocked) onUnlocked();
    else setState({ kind: "refused" });
  };
  if (state.kind === "checking") return null;
  if (state.kind === "elsewhere")
    return (
      <p>
        {t.unlockElsewhere} <a href="/onboarding/personal/">{t.signInAgain}</a>
      </p>
    );
  return (
    <div className="stack">
      <button type="button" disabled={state.kind === "unlocking"} onClick={() => void unlock()}>
        {state.kind === "unlocking" ? t.unlocking : t.unlock}
      </button>
      {state.kind === "refused" ? <p role="alert">{t.unlockRefused}</p> : null}
      {state.kind === "failed" ? <p role="alert">{t.unlockFailed(state.message)}</p> : null}
    </div>
  );
}

function ReasonView({ scopeId, reply, onUnlocked }: { scopeId: string; reply: RetrievalResponse; onUnlocked: () => void }) {
  const t = useTexts(brainTexts);
  switch (reply.reason) {
    case "no_good_match":
      return <p role="status">{t.noMatch}</p>;
    case "no_sources":
      return <p role="status">{t.noSources}</p>;
    case "personal_layer_locked":
      return (
        <div className="stack">
          <p role="status">{t.personalLocked}</p>
          <UnlockPersonalLayer scopeId={scopeId} onUnlocked={onUnlocked} />
        </div>
      );
    case "injection_detected":
      return <p role="status">{t.injection}</p>;
    case "unfaithful_synthesis":
      return (
        <div role="status" className="stack">
          <p>{t.withheld}</p>
          {reply.faithfulness && reply.faithfulness.claims.length > 0 ? (
            <ul className="list judge-claims">
              {reply.faithfulness.claims.map((claim, i) => (
                <li key={i} className="list-row">
                  <strong>{claim.supported ? t.supported : t.unsupported}</strong> <span>{claim.claim}</span>
                  {claim.quote ? <q className="muted">{claim.quote}</q> : null}
                </li>
              ))}
            </ul>
          ) : null}
        </div>
      );
    default:
      return <p role="status">{t.otherReason(reply.reason ?? "")}</p>;
  }
}

function Feedback({ scopeId, reply }: { scopeId: string; reply: RetrievalResponse }) {
  const t = useTexts(brainTexts);
  // One id per answer: a repeated click files the same verdict once on the back end.
  const [feedbackId] = useState(mintFeedbackId);
  const [state, setState] = useState<{ kind: "idle" | "sending" | "done" } | { kind: "failed"; message: string }>({ kind: "idle" });
  const send = async (verdict: "up" | "down") => {
    setState({ kind: "sending" });
    const cited = reply.citations.map((c) => c.chunk_id);
    const result = await commands.retrieveFeedback(scopeId, reply.query, verdict, reply.answer, null, cited, reply.model_used || null, null, reply.reason, feedbackId);
    setState(result.status === "ok" ? { kind: "done" } : { kind: "failed", message: result.error });
  };
  if (state.kind === "done") return <p role="status">{t.thanks}</p>;
  return (
    <div className="row feedback">
      <span>{t.helpful}</span>
      <Button size="sm" icon={<ThumbsUp size={14} aria-hidden="true" />} disabled={state.kind === "sending"} onClick={() => void send("up")}>
        {t.yes}
      </Button>
      <Button size="sm" icon={<ThumbsDown size={14} aria-hidden="true" />} disabled={state.kind === "sending"} onClick={() => void send("down")}>
        {t.no}
      </Button>
      {state.kind === "failed" ? <p role="alert">{t.feedbackFailed(state.message)}</p> : null}
    </div>
  );
}

export function AnswerView({ scopeId, reply, onUnlocked = () => {} }: { scopeId: string; reply: RetrievalResponse; onUnlocked?: () => void }) {
  const t = useTexts(brainTexts);
  const answered = reply.reason === null && reply.answer !== null;
  // Markers link only to this answer's own citations.
  const anchor = `cite-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const titles = useSourceTitles(reply.citations, reply.retrieved_context);
  return (
    <section className="stack brain-answer" aria-label={t.answer}>
      {answered && weakMatch(reply) ? (
        <Notice tone="warning" role="status" title={t.weakMatchTitle}>
          {t.weakMatch}
        </Notice>
      ) : null}
      {/* Answers and sources are rendered as text, never as markup. */}
      {answered ? (
        <AnswerText answer={reply.answer ?? ""} citations={reply.citations} titles={titles} anchor={anchor} />
      ) : (
        <ReasonView scopeId={scopeId} reply={reply} onUnlocked={onUnlocked} />
      )}
      {reply.citations.length > 0 ? (
        <>
          <h3>{t.sources}</h3>
          <ol className="list citations">
            {reply.citations.map((c, i) => (
              <Citation key={`${i}-${c.chunk_id}`} citation={c} number={i + 1} title={titles[i]} id={`${anchor}-${i}`} />
            ))}
          </ol>
        </>
      ) : null}
      {reply.prompt_used !== "" || reply.retrieved_context.length > 0 ? (
        <details className="answer-making">
          <summary>{t.howMade}</summary>
          {reply.prompt_used !== "" ? (
            <>
              <h4>{t.prompt}</h4>
              <pre className="prompt-used">{reply.prompt_used}</pre>
            </>
          ) : null}
          {reply.retrieved_context.length > 0 ? (
            <>
              <h4>{t.context}</h4>
              <ol className="list retrieved-context">
                {reply.retrieved_context.map((chunk) => (
                  <li key={chunk.chunk_id} className="list-row">
                    <span className="muted">{sourceTitle(chunk, [chunk]) ?? t.untitledPassage}</span>
                    <p>{chunk.snippet}</p>
                  </li>
                ))}
              </ol>
            </>
          ) : null}
        </details>
      ) : null}
      {answered ? <Feedback key={reply.query} scopeId={scopeId} reply={reply} /> : null}
      {reply.query.trim() !== "" ? <HandOff key={reply.query} scopeId={scopeId} question={reply.query} /> : null}
    </section>
  );
}

export interface AskScope {
  id: string;
  name: string;
}

type ScopeAnswer = { scope: AskScope; reply: RetrievalResponse } | { scope: AskScope; error: string };

type AskState = { kind: "idle" } | { kind: "asking" } | { kind: "answered"; answers: ScopeAnswer[]; seq: number };

async function askScope(scope: AskScope, q: string): Promise<ScopeAnswer> {
  try {
    const result = (await askOnOwnSubscription(scope.id))
      ? await commands.retrieveSourcesAnswerOnMax(scope.id, q, null)
      : await commands.retrieveQuery(scope.id, q, null, null);
    return result.status === "ok" ? { scope, reply: result.data } : { scope, error: result.error };
  } catch (e) {
    return { scope, error: String(e) };
  }
}

/**
 * The ask box. With several workspaces (the all-workspaces view) the question goes to each, and
 * each answer is shown under its workspace's name with its own sources and verdict.
 */
export function AskBrain({ scopeId, scopes }: { scopeId?: string; scopes?: AskScope[] }) {
  const t = useTexts(brainTexts);
  const targets = scopes ?? (scopeId ? [{ id: scopeId, name: scopeId }] : []);
  const [query, setQuery] = useState("");
  const [state, setState] = useState<AskState>({ kind: "idle" });
  const [seq, setSeq] = useState(0);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void ask(query.trim());
  };
  const ask = async (q: string) => {
    if (!q || state.kind === "asking" || targets.length === 0) return;
    setState({ kind: "asking" });
    const answers = await Promise.all(targets.map((scope) => askScope(scope, q)));
    const next = seq + 1;
    setSeq(next);
    setState({ kind: "answered", answers, seq: next });
  };
  const several = targets.length > 1;
  const unreachable =
    state.kind === "answered" ? (state.answers.find((a): a is Extract<ScopeAnswer, { error: string }> => "error" in a && isUnreachableFailure(a.error))?.error ?? null) : null;
  const saidByPage = useServiceUnreachable(unreachable, () => void ask(query.trim()));
  const sentence = useFailureSentence();
  return (
    <div className="stack">
      <form className="ask-box" onSubmit={submit}>
        <GrowingTextarea
          aria-label={t.askLabel}
          placeholder={t.askPlaceholder}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onEnter={() => void ask(query.trim())}
        />
        <Button
          kind="primary"
          type="submit"
          icon={<ArrowUp size={16} aria-hidden="true" />}
          disabled={state.kind === "asking" || query.trim() === ""}
        >
          {t.ask}
        </Button>
      </form>
      {state.kind === "asking" ? (
        <div className="stack ask-waiting">
          <p className="muted">{several ? t.askingAll : t.asking}</p>
          <Skeleton lines={3} label={several ? t.askingAll : t.asking} />
        </div>
      ) : null}
      {state.kind === "answered"
        ? state.answers.map((answer) => (
            <div key={`${state.seq}-${answer.scope.id}`} className="stack">
              {several ? <h3>{answer.scope.name}</h3> : null}
              {"error" in answer ? (
                saidByPage && isUnreachableFailure(answer.error) ? null : <p role="alert">{t.failed(sentence(answer.error))}</p>
              ) : (
                <AnswerView scopeId={answer.scope.id} reply={answer.reply} onUnlocked={() => void ask(answer.reply.query)} />
              )}
            </div>
          ))
        : null}
    </div>
  );
}
