import { useState } from "react";
import { Button, Card, ErrorMessage, TextField } from "../../components/ui";
import { commands, type ContentIdeaState, type ProposeIdeasReceipt } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useMarketingWords } from "../../lib/labels/marketing";
import { useLoad } from "../../lib/use-load";
import { knownIdeas, type KnownIdea } from "./known-ideas";
import { marketingTexts, sentence } from "./texts";
import { FailureText } from "../../components/FailureText";

/** One idea opened from a fresh read; every change is sent against the angle and status just read. */
function IdeaDetail({ tenantId, idea, onChanged }: { tenantId: string; idea: ContentIdeaState; onChanged: (s: ContentIdeaState) => void }) {
  const t = useTexts(marketingTexts);
  const words = useMarketingWords();
  const [angle, setAngle] = useState("");
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  // The expected pair always comes from the runtime, read again right before the change.
  const change = async (send: (fresh: ContentIdeaState) => ReturnType<typeof commands.marketingIdeaAccept>) => {
    setBusy(true);
    setError(null);
    setDone(false);
    const fresh = await commands.marketingIdeaGet(tenantId, idea.sha8);
    const answer = fresh.status === "ok" ? await send(fresh.data) : fresh;
    setBusy(false);
    if (answer.status === "error") return setError(sentence(answer.error));
    setDone(true);
    onChanged(answer.data);
  };
  const open = idea.idea_status === "proposed" || idea.idea_status === "accepted";
  return (
    <div className="stack idea-detail" data-idea={idea.sha8}>
      <strong>{idea.angle}</strong>
      <span className="muted">
        {words.format(idea.content_format)} · {t.status(idea.idea_status)}
      </span>
      {idea.body ? <p className="idea-body">{idea.body}</p> : <p className="muted">{t.noBody}</p>}
      {open && (
        <div className="stack">
          {idea.idea_status === "proposed" && (
            <Button kind="primary" busy={busy} onClick={() => change((f) => commands.marketingIdeaAccept(tenantId, f.sha8, f.angle, f.idea_status))}>
              {t.accept}
            </Button>
          )}
          <TextField id={`reword-${idea.sha8}`} label={t.newAngle} value={angle} onChange={(e) => setAngle(e.target.value)} />
          <Button
            busy={busy}
            disabled={!angle.trim()}
            onClick={() =>
              change((f) => commands.marketingIdeaUpdate(tenantId, f.sha8, { action: "reword", angle, expected_angle: f.angle, expected_status: f.idea_status }))
            }
          >
            {t.reword}
          </Button>
          <TextField id={`note-${idea.sha8}`} label={t.reasonNote} value={note} onChange={(e) => setNote(e.target.value)} />
          <Button
            kind="danger"
            busy={busy}
            onClick={() =>
              change((f) =>
                commands.marketingIdeaUpdate(tenantId, f.sha8, {
                  action: "discard",
                  reason_note: note.trim() ? note : null,
                  expected_angle: f.angle,
                  expected_status: f.idea_status,
                }),
              )
            }
          >
            {t.discard}
          </Button>
        </div>
      )}
      {done && <p role="status">{t.changed}</p>}
      {error && <p role="alert"><FailureText text={error} /></p>}
    </div>
  );
}

export function IdeasTab({ tenantId }: { tenantId: string }) {
  const t = useTexts(marketingTexts);
  const c = useTexts(common);
  const words = useMarketingWords();
  const [count, setCount] = useState(3);
  const [focus, setFocus] = useState("");
  const [receipt, setReceipt] = useState<ProposeIdeasReceipt | null>(null);
  const [angle, setAngle] = useState("");
  const [format, setFormat] = useState("");
  const [why, setWhy] = useState("");
  const [addedText, setAddedText] = useState<string | null>(null);
  const [openRef, setOpenRef] = useState("");
  const [added, setAdded] = useState<KnownIdea[]>([]);
  const calendar = useLoad(() => commands.marketingEditorialCalendar(tenantId), [tenantId]);
  const ideas = knownIdeas(calendar.state === "ok" ? calendar.data : null, receipt?.written ?? [], added);
  const [opened, setOpened] = useState<ContentIdeaState | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const run = async <T,>(what: string, call: () => Promise<{ status: "ok"; data: T } | { status: "error"; error: string }>, ok: (data: T) => void) => {
    setBusy(what);
    setError(null);
    const answer = await call();
    setBusy(null);
    if (answer.status === "error") return setError(sentence(answer.error));
    ok(answer.data);
  };
  const openIdea = (sha8: string) => run("open", () => commands.marketingIdeaGet(tenantId, sha8), setOpened);

  return (
    <div className="stack">
      <Card title={t.proposeTitle}>
        <TextField id="propose-count" type="number" min={1} max={10} label={t.proposeCount} value={count} onChange={(e) => setCount(Number(e.target.value))} />
        <TextField id="propose-focus" label={t.proposeFocus} value={focus} maxLength={300} onChange={(e) => setFocus(e.target.value)} />
        <Button
          kind="primary"
          busy={busy === "propose"}
          onClick={() => run("propose", () => commands.marketingIdeasPropose(tenantId, { count, focus: focus.trim() ? focus : null }), setReceipt)}
        >
          {t.propose}
        </Button>
        {receipt && (
          <div className="stack">
            {/* Said even when every candidate was dropped: that is an honest outcome. */}
            <p role="status">{t.proposed((receipt.written ?? []).length, receipt.dropped_ungrounded ?? 0, receipt.considered ?? 0)}</p>
            <ul className="list">
              {(receipt.written ?? []).map((idea) => (
                <li key={idea.sha8} className="list-row">
                  <span>
                    {idea.angle} <span className="muted">({words.format(idea.content_format)})</span>
                  </span>
                  <Button onClick={() => openIdea(idea.sha8)}>{t.open}</Button>
                </li>
              ))}
            </ul>
          </div>
        )}
      </Card>
      <Card title={t.addTitle}>
        <TextField id="idea-angle" label={t.angle} value={angle} onChange={(e) => setAngle(e.target.value)} />
        <TextField id="idea-format" label={t.format} value={format} onChange={(e) => setFormat(e.target.value)} />
        <TextField id="idea-why" label={t.whyGood} value={why} onChange={(e) => setWhy(e.target.value)} />
        <Button
          busy={busy === "add"}
          disabled={!angle.trim() || !format.trim()}
          onClick={() =>
            run("add", () => commands.marketingIdeaAdd(tenantId, { angle, content_format: format, why_good: why.trim() ? why : null }), (r) => {
              setAddedText(t.added(angle.trim(), r.created));
              setAdded((now) => [...now, { ref: r.sha8, angle: angle.trim() }]);
              setOpenRef(r.sha8);
            })
          }
        >
          {t.add}
        </Button>
        {addedText && <p role="status">{addedText}</p>}
      </Card>
      <Card>
        <div className="field">
          <label htmlFor="idea-ref">{t.ideaRef}</label>
          <select id="idea-ref" value={openRef} onChange={(e) => setOpenRef(e.target.value)}>
            <option value="">{t.ideaPick}</option>
            {ideas.map((idea) => (
              <option key={idea.ref} value={idea.ref}>
                {idea.angle}
              </option>
            ))}
          </select>
        </div>
        {calendar.state === "error" && <ErrorMessage text={calendar.error} sentence={t.ideasUnread} onRetry={calendar.retry} retryLabel={c.tryAgain} />}
        <Button busy={busy === "open"} disabled={!openRef.trim()} onClick={() => openIdea(openRef.trim())}>
          {t.open}
        </Button>
        {opened && <IdeaDetail key={opened.sha8} tenantId={tenantId} idea={opened} onChanged={setOpened} />}
      </Card>
      {error && <ErrorMessage text={error} retryLabel="" />}
    </div>
  );
}
