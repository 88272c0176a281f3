import { useRef, useState, type FormEvent } from "react";
import { inDesktopShell } from "../../bridge";
import { Button, Card, ErrorMessage, TextField } from "../../components/ui";
import { commands, type BuilderSessionStartResponse } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText, isCommandNotFound } from "../../lib/ipc";
import { useScope } from "../../shell/scope";
import { newRunId } from "../../desks/agent/review";
import { keyForStart, type PendingStart } from "./builder-start";
import { builderTexts } from "./builder-texts";

type Texts = (typeof builderTexts)["en"];

function sentence(error: string, t: Texts, notInThisVersion: string): string {
  if (isCommandNotFound(error)) return notInThisVersion;
  const message = error.startsWith("runtime error: ") ? error.slice("runtime error: ".length) : error;
  if (message.startsWith("runtime unreachable")) return t.unreachable;
  if (/has no token in keychain/.test(message) || message === "keychain access failed") return t.signInAgain;
  if (/^runtime returned (status )?40[13]$/.test(message)) return t.notAllowed;
  return t.failed(message);
}

export function BuilderSessionForm({ tenantId, mintKey = newRunId }: { tenantId: string; mintKey?: () => string }) {
  const t = useTexts(builderTexts);
  const c = useTexts(common);
  const [wish, setWish] = useState("");
  const [title, setTitle] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [started, setStarted] = useState<BuilderSessionStartResponse | null>(null);
  // The start in progress or last failed; kept so a retry sends the same key.
  const pending = useRef<PendingStart | null>(null);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || wish.trim() === "" || title.trim() === "") return;
    const start = keyForStart(pending.current, wish, title, mintKey);
    pending.current = start;
    setBusy(true);
    setError(null);
    setStarted(null);
    const reply = await commands
      .builderSessionStart(tenantId, { wish_text: start.wish, gathering_title: start.title, idempotency_key: start.key })
      .catch((err) => ({ status: "error" as const, error: errorText(err) }));
    setBusy(false);
    if (reply.status === "error") return setError(sentence(reply.error, t, c.notInThisVersion));
    // Answered: the next start is a new one.
    pending.current = null;
    setStarted(reply.data);
    setWish("");
    setTitle("");
  };

  const retrying = error !== null && pending.current !== null && pending.current.wish === wish && pending.current.title === title;
  return (
    <form className="stack" onSubmit={(e) => void submit(e)}>
      <TextField id="builder-wish" label={t.wish} value={wish} onChange={(e) => setWish(e.target.value)} />
      <TextField id="builder-title" label={t.gatheringTitle} value={title} onChange={(e) => setTitle(e.target.value)} />
      <div className="row">
        <Button type="submit" kind="primary" busy={busy} disabled={wish.trim() === "" || title.trim() === ""}>
          {retrying ? t.retry : t.start}
        </Button>
      </div>
      {started ? (
        <p role="status">
          {started.replayed ? t.replayed(started.gathering.title) : t.started(started.gathering.title)}{" "}
          <a href={`/watercooler/?gathering=${encodeURIComponent(started.gathering.gathering_id)}`}>{t.openGathering}</a>
        </p>
      ) : null}
      {error ? <ErrorMessage text={error} retryLabel={c.tryAgain} /> : null}
    </form>
  );
}

export function BuilderSessionsSection() {
  const t = useTexts(builderTexts);
  const c = useTexts(common);
  const { current } = useScope();
  const tenantId = current?.type === "company" && current.provisioned ? current.id : null;
  return (
    <section id="connect-builder-sessions">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {!inDesktopShell() ? (
          <p className="muted">{c.availableInDesktopApp}</p>
        ) : tenantId ? (
          <BuilderSessionForm key={tenantId} tenantId={tenantId} />
        ) : (
          <p className="muted">{t.noCompany}</p>
        )}
      </Card>
    </section>
  );
}
