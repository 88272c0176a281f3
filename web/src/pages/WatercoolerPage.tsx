import { MessagesSquare, User, Users } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button, Card, EmptyState, ErrorMessage, Field, PageFrame } from "../components/ui";
import { commands, type RoomMessageDto, type RoomPresenceDto } from "../generated/commands";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { useMemberNames } from "../lib/members";
import { useLoad } from "../lib/use-load";
import { useSearchParam } from "../routing/router";
import { useScope } from "../shell/scope";
import { pageTexts } from "./page-texts";
import { LoadView } from "./parts";
import { IntentKeys, mergeMessages, threads } from "./wishes/wish-logic";
import { roomTexts } from "./wishes/wishes-texts";

const POLL_MS = 5_000;
const PRESENCE_MS = 30_000;
const DEFAULT_GATHERING = "the-watercooler";

/** Runs `tick` now and every `ms` while the page is visible. */
function useVisibleInterval(tick: () => void, ms: number, deps: readonly unknown[]) {
  const ref = useRef(tick);
  ref.current = tick;
  useEffect(() => {
    const run = () => {
      if (document.visibilityState === "visible") ref.current();
    };
    run();
    const timer = window.setInterval(run, ms);
    document.addEventListener("visibilitychange", run);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", run);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ms, ...deps]);
}

function Presence({ scopeId }: { scopeId: string }) {
  const t = useTexts(roomTexts);
  const nameOf = useMemberNames(scopeId);
  const [present, setPresent] = useState<RoomPresenceDto[]>([]);
  useVisibleInterval(
    () => {
      void commands.roomHeartbeat(scopeId);
      void commands.roomPresence(scopeId).then((a) => a.status === "ok" && setPresent(a.data.present));
    },
    PRESENCE_MS,
    [scopeId],
  );
  return (
    <Card title={t.present}>
      {present.length === 0 ? (
        <EmptyState icon={<Users size={20} />}>{t.nobody}</EmptyState>
      ) : (
        <ul className="list room-presence" data-testid="room-presence">
          {present.map((p) => (
            <li key={p.actor_id} className="room-person">
              <User size={16} aria-hidden="true" />
              {nameOf(p.actor_id, p.actor_kind)}
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

function SaveDecision({ scopeId, gatheringId, keys }: { scopeId: string; gatheringId: string; keys: IntentKeys }) {
  const t = useTexts(roomTexts);
  const [decision, setDecision] = useState("");
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<string | null>(null);
  const save = async () => {
    setBusy(true);
    // The same words in the same gathering are one intent: a retry reuses its key.
    const answer = await commands.roomBecomesBrain(scopeId, gatheringId, decision, keys.keyFor(gatheringId, decision));
    setBusy(false);
    if (answer.status === "error") return setOutcome(answer.error);
    if (!answer.data.written) return setOutcome(t.notSaved);
    setOutcome(answer.data.created ? t.saved : t.alreadySaved);
  };
  return (
    <form
      className="stack room-decision"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <div className="inline-form">
        <Field label={t.decision}>
          {(control) => <input {...control} value={decision} onChange={(e) => setDecision(e.target.value)} data-testid="room-decision" />}
        </Field>
        <Button type="submit" busy={busy} disabled={!decision.trim()}>
          {t.saveDecision}
        </Button>
      </div>
      {outcome && (
        <p role="status" data-testid="room-decision-outcome">
          {outcome}
        </p>
      )}
    </form>
  );
}

export function Room({ scopeId, gatheringId }: { scopeId: string; gatheringId: string }) {
  const t = useTexts(roomTexts);
  const c = useTexts(common);
  const nameOf = useMemberNames(scopeId);
  const [messages, setMessages] = useState<RoomMessageDto[]>([]);
  const [older, setOlder] = useState<string | null>(null);
  const [available, setAvailable] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [replyTo, setReplyTo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [keys] = useState(() => new IntentKeys());
  const last = messages.length ? messages[messages.length - 1].message_id : null;

  const refresh = async () => {
    const page = await commands.roomListMessages(scopeId, gatheringId, null);
    if (page.status === "error") return setError(page.error);
    setError(null);
    setAvailable(page.data.room_available);
    setMessages((shown) => mergeMessages(shown, page.data.messages));
    setOlder((o) => o ?? page.data.next_before);
  };
  useEffect(() => {
    setMessages([]);
    setOlder(null);
    void refresh();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scopeId, gatheringId]);
  useVisibleInterval(
    () => {
      if (!last) return;
      void commands.roomMessagesSince(scopeId, gatheringId, last).then((a) => {
        if (a.status === "ok") setMessages((shown) => mergeMessages(shown, a.data.messages));
      });
    },
    POLL_MS,
    [scopeId, gatheringId, last],
  );

  const loadOlder = async () => {
    if (!older) return;
    const page = await commands.roomListMessages(scopeId, gatheringId, older);
    if (page.status === "error") return setError(page.error);
    setMessages((shown) => mergeMessages(page.data.messages, shown));
    setOlder(page.data.next_before);
  };

  const post = async () => {
    setBusy(true);
    setNotice(null);
    const answer = await commands.roomPostMessage(scopeId, text, gatheringId, replyTo);
    setBusy(false);
    if (answer.status === "error") {
      // Accepted but unanswered: it may be in the room already, so it is never sent again.
      if (answer.error.startsWith("delivery_unknown: ")) {
        setText("");
        setReplyTo(null);
        setNotice(t.mayHaveArrived);
        return void refresh();
      }
      return setError(answer.error);
    }
    setText("");
    setReplyTo(null);
    setMessages((shown) => mergeMessages(shown, [answer.data.message]));
  };

  if (!available) return <EmptyState icon={<MessagesSquare size={20} />}>{t.notAvailable}</EmptyState>;
  return (
    <Card className="room-conversation" title={t.conversation}>
      <div className="stack">
        {error && <ErrorMessage text={error} onRetry={() => void refresh()} retryLabel={c.tryAgain} />}
        {older && <Button kind="ghost" onClick={() => void loadOlder()}>{t.older}</Button>}
        {messages.length === 0 && <EmptyState icon={<MessagesSquare size={20} />}>{t.empty}</EmptyState>}
        <ul className="list room-messages" data-testid="room-messages">
          {threads(messages).map(({ message, replies }) => (
            <li key={message.message_id} className="room-message" data-testid={`message-${message.message_id}`}>
              <div className="room-message-head">
                <strong>{nameOf(message.author_id, message.author_kind)}</strong>
                <Button kind="ghost" size="sm" onClick={() => setReplyTo(message.message_id)}>
                  {t.reply}
                </Button>
              </div>
              <p className="room-message-body">{message.body}</p>
              {replies.length > 0 && (
                <ul className="list reply-list">
                  {replies.map((r) => (
                    <li key={r.message_id} className="room-message" data-testid={`message-${r.message_id}`}>
                      <strong>{nameOf(r.author_id, r.author_kind)}</strong>
                      <p className="room-message-body">{r.body}</p>
                    </li>
                  ))}
                </ul>
              )}
            </li>
          ))}
        </ul>
        {notice && <p role="status">{notice}</p>}
        <form
          className="stack"
          onSubmit={(e) => {
            e.preventDefault();
            void post();
          }}
        >
          <label>
            {replyTo ? t.replyingTo : t.message}
            <textarea value={text} onChange={(e) => setText(e.target.value)} data-testid="room-text" />
          </label>
          <div className="row">
            <Button type="submit" kind="primary" busy={busy} disabled={!text.trim()}>
              {t.post}
            </Button>
            {replyTo && <Button onClick={() => setReplyTo(null)}>{t.cancel}</Button>}
          </div>
        </form>
        <SaveDecision scopeId={scopeId} gatheringId={gatheringId} keys={keys} />
      </div>
    </Card>
  );
}

export function Watercooler({ scopeId }: { scopeId: string }) {
  const t = useTexts(roomTexts);
  // A link may name the gathering to open first (a builder session's, from Connect).
  const named = useSearchParam("gathering");
  const [gathering, setGathering] = useState(named ?? DEFAULT_GATHERING);
  const load = useLoad(() => commands.roomGatherings(scopeId), [scopeId]);
  return (
    <LoadView load={load}>
      {(answer) =>
        !answer.room_available ? (
          <EmptyState icon={<MessagesSquare size={20} />}>{t.notAvailable}</EmptyState>
        ) : (
          <div className="room-layout">
            <div className="stack room-side">
              <Card title={t.gatherings}>
                <ul className="list room-gatherings">
                  {answer.gatherings.map((g) => (
                    <li key={g.gathering_id}>
                      <button
                        type="button"
                        className="room-gathering"
                        aria-current={g.gathering_id === gathering ? "true" : undefined}
                        onClick={() => setGathering(g.gathering_id)}
                      >
                        <MessagesSquare size={16} aria-hidden="true" />
                        {g.gathering_id === DEFAULT_GATHERING ? t.defaultGathering : g.title}
                      </button>
                    </li>
                  ))}
                </ul>
              </Card>
              <Presence scopeId={scopeId} />
            </div>
            <Room scopeId={scopeId} gatheringId={gathering} />
          </div>
        )
      }
    </LoadView>
  );
}

export default function WatercoolerPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(roomTexts);
  const { current } = useScope();
  return (
    <PageFrame title={p.watercooler} description={p.watercoolerDescription}>
      {current && current.type === "company" && current.provisioned ? (
        <Watercooler scopeId={current.id} />
      ) : (
        <p className="muted">{t.chooseWorkspace}</p>
      )}
    </PageFrame>
  );
}
