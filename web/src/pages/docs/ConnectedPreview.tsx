import { useState } from "react";
import { Button, Card } from "../../components/ui";
import { commands, type ConnectedDocumentItem, type ConnectedDocumentPreview } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import { MarkdownView } from "./MarkdownView";
import { inertName } from "./inert-name";
import { docsTexts } from "./texts";

/** "Open" hands the provider link to the member's browser; the back end only answers links it allows. */
function OpenAtProvider({ url }: { url: string }) {
  const t = useTexts(docsTexts);
  const [error, setError] = useState<string | null>(null);
  const open = async () => {
    setError(null);
    try {
      const answer = await commands.openExternalUrl(url);
      if (answer.status === "error") setError(answer.error);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="stack">
      <div className="row">
        <Button onClick={() => void open()}>{t.open}</Button>
      </div>
      {error ? <p role="alert">{t.openUrlFailed(error)}</p> : null}
    </div>
  );
}

// The content is the runtime's text, never markup: Markdown is formatted with raw HTML dropped, text
// forms are shown as they are.
function PreviewBody({ preview }: { preview: ConnectedDocumentPreview }) {
  const t = useTexts(docsTexts);
  if (preview.content !== null) {
    if (preview.kind === "markdown" || preview.kind === "extracted_markdown") return <MarkdownView text={preview.content} />;
    if (preview.kind === "text" || preview.kind === "extracted_text") return <pre className="docs-text">{preview.content}</pre>;
  }
  return <p className="muted">{t.connectedNoText}</p>;
}

/** The chosen connected document: its safe preview and, when its link is allowed, "Open". */
export function ConnectedPreview({ scopeId, item }: { scopeId: string; item: ConnectedDocumentItem }) {
  const t = useTexts(docsTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.connectedDocumentsPreview(scopeId, item.documentId), [scopeId, item.documentId]);
  return (
    <Card className="docs-connected-preview" title={inertName(item.name)}>
      <div className="stack">
        {item.folder ? <p className="muted">{inertName(item.folder)}</p> : null}
        {load.state === "preview" ? <p className="muted">{c.availableInDesktopApp}</p> : null}
        {load.state === "loading" ? <p role="status">{t.preparingPreview}</p> : null}
        {load.state === "error" ? <p role="alert">{t.previewFailed(load.error)}</p> : null}
        {load.state === "ok" ? (
          <>
            {load.data.openUrl !== null ? <OpenAtProvider url={load.data.openUrl} /> : null}
            <div className="stack docs-preview-body" data-preview={load.data.kind}>
              {load.data.truncated ? <p className="muted">{t.previewTruncated}</p> : null}
              <PreviewBody preview={load.data} />
            </div>
          </>
        ) : null}
      </div>
    </Card>
  );
}
