import { RotateCw } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button, ErrorMessage, Skeleton } from "../../components/ui";
import { commands, type ShipPublish, type ThreadWorktree } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import { failureSentence } from "./sentences";
import { teamTexts } from "./texts";

/** The chosen files, one a line: blank lines left out, each path kept as typed otherwise. */
export function chosenPaths(text: string): string[] {
  return text.split("\n").map((line) => line.replace(/\r$/, "")).filter((line) => line.trim() !== "");
}

type Step<T> = { kind: "idle" } | { kind: "busy" } | { kind: "failed"; sentence: string } | { kind: "done"; data: T };

function PublishResult({ result }: { result: ShipPublish }) {
  const t = useTexts(teamTexts);
  const open = (url: string) => void commands.openExternalUrl(url).catch(() => undefined);
  return (
    <div role="status" className="stack">
      <span>{t.pushed(result.branch)}</span>
      {result.pr_url ? (
        <a href={result.pr_url} onClick={(e) => (e.preventDefault(), open(result.pr_url as string))}>
          {t.openPr}
        </a>
      ) : result.compare_url ? (
        <a href={result.compare_url} onClick={(e) => (e.preventDefault(), open(result.compare_url as string))}>
          {t.openCompare}
        </a>
      ) : null}
      {result.note ? <span className="muted">{result.note}</span> : null}
    </div>
  );
}

/** Status, commit of the chosen files and publish, all on the thread's own checkout. */
export function ShipPanel({ checkout }: { checkout: ThreadWorktree | null }) {
  const t = useTexts(teamTexts);
  if (!checkout)
    return (
      <section className="stack" aria-label={t.ship}>
        <h3>{t.ship}</h3>
        <p role="status">{t.shipNoCheckout}</p>
      </section>
    );
  return <ShipForms root={checkout.path} branch={checkout.branch} />;
}

/** Status, commit and publish of the changes in `root`, on `branch`. */
export function ShipForms({ root, branch }: { root: string; branch: string }) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const status = useLoad(() => commands.shipStatus(root), [root]);
  const [files, setFiles] = useState("");
  const [message, setMessage] = useState("");
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [commit, setCommit] = useState<Step<{ sha: string; branch: string }>>({ kind: "idle" });
  const [publish, setPublish] = useState<Step<ShipPublish>>({ kind: "idle" });
  const sentence = (e: string) => failureSentence(e, t, c.notInThisVersion);

  const paths = chosenPaths(files);
  const doCommit = async (e: FormEvent) => {
    e.preventDefault();
    if (commit.kind === "busy" || paths.length === 0 || message.trim() === "") return;
    setCommit({ kind: "busy" });
    const reply = await commands.shipCommit(root, branch, message, paths).catch((err) => ({ status: "error" as const, error: errorText(err) }));
    setCommit(reply.status === "ok" ? { kind: "done", data: reply.data } : { kind: "failed", sentence: sentence(reply.error) });
    if (reply.status === "ok") status.retry();
  };
  const doPublish = async (e: FormEvent) => {
    e.preventDefault();
    if (publish.kind === "busy" || title.trim() === "") return;
    setPublish({ kind: "busy" });
    const reply = await commands.shipPublish(root, branch, title, body).catch((err) => ({ status: "error" as const, error: errorText(err) }));
    setPublish(reply.status === "ok" ? { kind: "done", data: reply.data } : { kind: "failed", sentence: sentence(reply.error) });
    if (reply.status === "ok") status.retry();
  };
  return (
    <section className="stack" aria-label={t.ship}>
      <h3>{t.ship}</h3>
      {status.state === "loading" ? <Skeleton label={t.ship} /> : null}
      {status.state === "error" ? <ErrorMessage text={sentence(status.error)} onRetry={status.retry} retryLabel={c.tryAgain} /> : null}
      {status.state === "ok" && !status.data.is_repo ? <p role="status">{t.shipNotRepo}</p> : null}
      {status.state === "ok" && status.data.is_repo ? (
        <>
          <div className="stack" aria-label={t.ship}>
            <span>{status.data.branch ? t.branch(status.data.branch) : t.detached}</span>
            {/* The destination comes masked from the back end; shown as text. */}
            <span className="muted">{status.data.remote_url ? t.remote(status.data.remote_url) : t.noRemote}</span>
            <span className="muted">{status.data.ahead !== null && status.data.behind !== null ? t.counts(status.data.ahead, status.data.behind) : t.noUpstream}</span>
            <div className="row">
              <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="ghost" onClick={status.retry}>
                {t.refresh}
              </Button>
            </div>
          </div>
          <form className="stack" onSubmit={(e) => void doCommit(e)}>
            <label>
              {t.files}
              <textarea value={files} rows={3} onChange={(e) => setFiles(e.target.value)} />
            </label>
            <label>
              {t.message}
              <input value={message} onChange={(e) => setMessage(e.target.value)} />
            </label>
            <div className="row">
              <Button type="submit" kind="secondary" busy={commit.kind === "busy"} disabled={paths.length === 0 || message.trim() === ""}>
                {t.commit}
              </Button>
            </div>
            {commit.kind === "done" ? <p role="status">{t.committed(commit.data.sha, commit.data.branch)}</p> : null}
            {commit.kind === "failed" ? <ErrorMessage text={commit.sentence} retryLabel={c.tryAgain} /> : null}
          </form>
          <form className="stack" onSubmit={(e) => void doPublish(e)}>
            <label>
              {t.title}
              <input value={title} onChange={(e) => setTitle(e.target.value)} />
            </label>
            <label>
              {t.body}
              <textarea value={body} rows={3} onChange={(e) => setBody(e.target.value)} />
            </label>
            <div className="row">
              <Button type="submit" kind="primary" busy={publish.kind === "busy"} disabled={title.trim() === ""}>
                {t.publish}
              </Button>
            </div>
            {publish.kind === "done" ? <PublishResult result={publish.data} /> : null}
            {publish.kind === "failed" ? <ErrorMessage text={publish.sentence} retryLabel={c.tryAgain} /> : null}
          </form>
        </>
      ) : null}
    </section>
  );
}
