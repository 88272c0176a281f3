import { useState } from "react";
import { Button } from "../../components/ui";
import { useLocale, useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { call } from "../../lib/ipc";
import {
  ANSWER_MAX,
  PICKER_DELAY_MS,
  QUESTION_KINDS,
  TIME_CHIPS,
  detailCard,
  playbackSentence,
  saveInterview,
  sourceHints,
  type DetailCard,
  type SaveState,
  type SeedResponse,
  type SourceHint,
} from "./model";
import { sleep, useMounted } from "./shared";
import { personalTexts } from "./texts";

/** Orlu's three questions; each answer becomes a detail of the brain, then one save. */
export function Interview({ scopeId, onDone }: { scopeId: string | null; onDone: (hints: SourceHint[]) => void }) {
  const t = useTexts(personalTexts);
  const { language } = useLocale();
  const mounted = useMounted();
  const [started, setStarted] = useState(false);
  const [index, setIndex] = useState(0);
  const [draft, setDraft] = useState("");
  const [nudge, setNudge] = useState(false);
  const [cards, setCards] = useState<DetailCard[]>([]);
  const [ack, setAck] = useState<string | null>(null);
  const [edits, setEdits] = useState<Record<number, string>>({});
  const [save, setSave] = useState<SaveState | null>(null);

  const questions = [
    { lead: t.leadTime, question: t.questionTime },
    { lead: t.leadPeople, question: t.questionPeople },
    { lead: t.leadDropped, question: t.questionDropped },
  ];
  const acks = [t.ack1, t.ack2, t.ack3];
  const finishedQuestions = index >= QUESTION_KINDS.length;

  const runSave = async (answers: { kind: DetailCard["kind"]; text: string }[], shownCards: DetailCard[]) => {
    setSave("saving");
    const outcome = await saveInterview(scopeId, answers, {
      seed: (scope, list) => call<SeedResponse>("interview_seed", { scopeId: scope, answers: list }),
      wait: sleep,
    });
    if (!mounted.current) return;
    setSave(outcome.state);
    track("personal_onboarding_interview_saved", { state: outcome.state, answers: answers.length });
    if (outcome.state === "not_ready") return;
    const hints = sourceHints(outcome.response, shownCards, { radar: t.radar, mentioned: t.mentioned });
    await sleep(PICKER_DELAY_MS);
    if (mounted.current) onDone(hints);
  };

  const next = (answer: string | null) => {
    const kind = QUESTION_KINDS[index];
    let shown = cards;
    if (answer !== null) {
      shown = [...cards, detailCard(kind, answer)];
      setCards(shown);
      setAck(acks[shown.length - 1]);
    }
    setDraft("");
    setNudge(false);
    setIndex(index + 1);
    // Nothing answered at all: save the empty list and end as skipped.
    if (index + 1 >= QUESTION_KINDS.length && shown.length === 0) void runSave([], []);
  };

  if (!started) {
    return (
      <div className="stack">
        <p className="persona-line">{t.interviewIntro}</p>
        <div className="row">
          <Button kind="primary" onClick={() => setStarted(true)}>
            {t.start}
          </Button>
          <Button kind="ghost" onClick={() => onDone([])}>
            {t.notNow}
          </Button>
        </div>
      </div>
    );
  }

  const stateText =
    save &&
    {
      saving: t.stateSaving,
      saved: t.stateSaved,
      not_saved_background: t.stateBackground,
      skipped: t.stateSkipped,
      not_ready: t.stateNotReady,
    }[save];

  return (
    <div className="interview">
      <div className="stack">
        {!finishedQuestions ? (
          <form
            className="stack"
            onSubmit={(e) => {
              e.preventDefault();
              if (!draft.trim()) {
                setNudge(true);
                return;
              }
              next(draft.trim());
            }}
          >
            <p className="muted">{questions[index].lead}</p>
            <label htmlFor="interview-answer">
              <strong>{questions[index].question}</strong>
            </label>
            <textarea id="interview-answer" maxLength={ANSWER_MAX} value={draft} onChange={(e) => setDraft(e.target.value.slice(0, ANSWER_MAX))} />
            {QUESTION_KINDS[index] === "time" && (
              <div className="chips">
                {TIME_CHIPS.map((key) => {
                  const chip = t.timeChip(key);
                  return (
                    <button
                      key={key}
                      type="button"
                      className="chip"
                      onClick={() => setDraft((d) => (d.trim() ? `${d.trim()}, ${chip}` : chip).slice(0, ANSWER_MAX))}
                    >
                      {chip}
                    </button>
                  );
                })}
              </div>
            )}
            {nudge && <p className="field-hint">{t.fewWords}</p>}
            <div className="row">
              <Button kind="primary" type="submit">
                {t.rememberThis}
              </Button>
              <Button kind="ghost" onClick={() => next(null)}>
                {t.skipQuestion}
              </Button>
            </div>
            {ack && <p role="status">{ack}</p>}
          </form>
        ) : cards.length > 0 && save === null ? (
          <div className="stack">
            {cards.map((card, i) => (
              <label key={card.kind} className="playback">
                {playbackSentence({ ...card, answer: edits[i] ?? card.answer, names: edits[i] !== undefined ? [] : card.names }, language)}
                <input value={edits[i] ?? card.answer} onChange={(e) => setEdits({ ...edits, [i]: e.target.value.slice(0, ANSWER_MAX) })} />
              </label>
            ))}
            <Button
              kind="primary"
              onClick={() => void runSave(cards.map((card, i) => ({ kind: card.kind, text: edits[i] ?? card.answer })), cards)}
            >
              {t.soundsRight}
            </Button>
          </div>
        ) : null}
        {stateText && <p role="status">{stateText}</p>}
        {save === "not_ready" && (
          <Button onClick={() => void runSave(cards.map((card, i) => ({ kind: card.kind, text: edits[i] ?? card.answer })), cards)}>
            {t.soundsRight}
          </Button>
        )}
      </div>
      <aside className="second-brain" aria-label={t.secondBrain}>
        <h2>{t.secondBrain}</h2>
        <ul>
          {cards.map((card) => (
            <li key={card.kind} className="detail-card">
              <strong>{t.cardKind(card.kind)}</strong> {card.names.length > 0 ? card.names.join(", ") : card.answer}
            </li>
          ))}
        </ul>
      </aside>
    </div>
  );
}
