import { useEffect, useRef, useState } from "react";
import { Button, Card, TextField } from "../../components/ui";
import { commands, type YouTubeConnectStatus, type YouTubePackaging, type YouTubePackagingOption } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { sentence } from "./texts";
import { youtubeTexts } from "./youtube-texts";
import { FailureText } from "../../components/FailureText";

export const POLL_MS = 2000;
const GIVE_UP_MS = 5 * 60 * 1000;
const FAILURES_IN_A_ROW = 5;
const SETTLED = new Set(["connected", "failed", "unreadable"]);

/** Connect through the system browser, then poll the status every 2 s until its word settles. */
export function YouTubeConnectCard({ tenantId }: { tenantId: string }) {
  const t = useTexts(youtubeTexts);
  const [note, setNote] = useState<string | null>(null);
  const [status, setStatus] = useState<YouTubeConnectStatus | null>(null);
  const [polling, setPolling] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const poll = (started: number, failures: number) => {
    timer.current = setTimeout(async () => {
      let answer: Awaited<ReturnType<typeof commands.marketingYoutubeConnectStatus>> | null = null;
      try {
        answer = await commands.marketingYoutubeConnectStatus(tenantId);
      } catch {
        answer = null;  // the call itself failed: counted, not shown
      }
      if (answer?.status === "error") {
        // An error answer is shown and ends the polling.
        setPolling(false);
        return setNote(sentence(answer.error));
      }
      if (answer) {
        setStatus(answer.data);
        if (SETTLED.has(answer.data.status ?? "")) return setPolling(false);
      }
      const inARow = answer ? 0 : failures + 1;
      if (Date.now() - started > GIVE_UP_MS || inARow >= FAILURES_IN_A_ROW) {
        setPolling(false);
        return setNote(t.gaveUp);
      }
      poll(started, inARow);
    }, POLL_MS);
  };

  const connect = async () => {
    setNote(null);
    setStatus(null);
    const begin = await commands.marketingYoutubeConnectBegin(tenantId);
    if (begin.status === "error") return setNote(sentence(begin.error));
    if (!begin.data.configured || !begin.data.authorize_url) return setNote(t.setupStep);
    const opened = await commands.openExternalUrl(begin.data.authorize_url);
    if (opened.status === "error") return setNote(sentence(opened.error));
    setPolling(true);
    setNote(t.waiting);
    poll(Date.now(), 0);
  };

  const word = status?.status ?? "";
  return (
    <Card title={t.title}>
      <Button kind="primary" busy={polling} onClick={connect}>
        {t.connect}
      </Button>
      {word === "connected" ? (
        <p role="status">{t.connected(status?.brief_enabled ?? false)}</p>
      ) : word === "failed" ? (
        <p role="alert">{t.failed(status?.reason ?? null)}</p>
      ) : word === "unreadable" ? (
        <p role="alert">{t.unreadable}</p>
      ) : (
        note && <p role="status">{note}</p>
      )}
    </Card>
  );
}

function OptionView({ option, packaging }: { option: YouTubePackagingOption; packaging: YouTubePackaging }) {
  const t = useTexts(youtubeTexts);
  const cited = (option.learned_from ?? [])
    .map((id) => (packaging.exemplars ?? []).find((e) => e.video_id === id))
    .filter((e) => e !== undefined);
  return (
    <li className="stack">
      <strong>{option.text}</strong>
      {option.on_image_text && <span>{t.onImage(option.on_image_text)}</span>}
      {(option.voice_warnings ?? []).map((w) => (
        <span key={w} className="badge badge-error">
          {w}
        </span>
      ))}
      {cited.map((e) => (
        <span key={e.video_id} className="muted">
          {t.learnedFrom(e.title ?? e.video_id ?? "", e.average_view_percentage === null ? "–" : `${e.average_view_percentage}%`, e.views === null ? "–" : String(e.views))}
        </span>
      ))}
    </li>
  );
}

/** Packaging runs only from its button, with the form's own length limits. */
export function YouTubePackagingCard({ tenantId }: { tenantId: string }) {
  const t = useTexts(youtubeTexts);
  const [title, setTitle] = useState("");
  const [summary, setSummary] = useState("");
  const [transcript, setTranscript] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [packaging, setPackaging] = useState<YouTubePackaging | null>(null);
  const run = async () => {
    setBusy(true);
    setError(null);
    const answer = await commands.marketingYoutubePackaging(tenantId, {
      working_title: title,
      summary,
      transcript: transcript.trim() ? transcript : null,
      content_ref: null,
    });
    setBusy(false);
    if (answer.status === "error") return setError(sentence(answer.error));
    setPackaging(answer.data);
  };
  return (
    <Card title={t.packagingTitle}>
      <TextField id="yt-title" label={t.workingTitle} value={title} maxLength={200} onChange={(e) => setTitle(e.target.value)} />
      <div className="field">
        <label htmlFor="yt-summary">{t.summary}</label>
        <textarea id="yt-summary" value={summary} maxLength={4000} onChange={(e) => setSummary(e.target.value)} />
      </div>
      <div className="field">
        <label htmlFor="yt-transcript">{t.transcript}</label>
        <textarea id="yt-transcript" value={transcript} maxLength={48000} onChange={(e) => setTranscript(e.target.value)} />
      </div>
      <Button kind="primary" busy={busy} disabled={!title.trim() || !summary.trim()} onClick={run}>
        {t.package}
      </Button>
      {error && <p role="alert"><FailureText text={error} /></p>}
      {packaging && (
        <div className="stack">
          <h4>{t.titles}</h4>
          <ul className="list">{(packaging.titles ?? []).map((o, i) => <OptionView key={i} option={o} packaging={packaging} />)}</ul>
          <h4>{t.thumbnails}</h4>
          <ul className="list">{(packaging.thumbnail_briefs ?? []).map((o, i) => <OptionView key={i} option={o} packaging={packaging} />)}</ul>
          <h4>{t.description}</h4>
          {packaging.description && (
            <ul className="list">
              <OptionView option={packaging.description} packaging={packaging} />
            </ul>
          )}
          <h4>{t.chapters}</h4>
          {(packaging.chapters ?? []).length > 0 ? (
            <ul className="list">
              {(packaging.chapters ?? []).map((c, i) => (
                <li key={i}>
                  {c.time} {c.title}
                </li>
              ))}
            </ul>
          ) : (
            packaging.chapters_note && <p className="muted">{packaging.chapters_note}</p>
          )}
        </div>
      )}
    </Card>
  );
}
