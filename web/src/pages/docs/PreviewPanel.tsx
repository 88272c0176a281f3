import { lazy, Suspense, useState } from "react";
import { Button, Card, Skeleton } from "../../components/ui";
import { commands, type DocumentEntry } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import type { Result } from "../../lib/ipc";
import { whileBusy } from "../../lib/settled";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { MarkdownView } from "./MarkdownView";
import { isEditableNote, previewView, type PreviewView } from "./model";
import { NoteEditor } from "./NoteEditor";
import { inertName } from "./inert-name";
import { docsTexts } from "./texts";

// The PDF reader is large; it is fetched the first time a PDF is shown.
const PdfView = lazy(() => import("./PdfView").then((m) => ({ default: m.PdfView })));

/** Open in its own application and Show in folder, for every document. */
function Handoff({ scopeId, entry }: { scopeId: string; entry: DocumentEntry }) {
  const t = useTexts(docsTexts);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const hand = async (run: () => Promise<Result<null, string>>) => {
    setError(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await run();
      if (answer.status === "error") setError(answer.error);
    });
  };
  return (
    <div className="stack">
      <div className="row">
        <Button disabled={busy} onClick={() => void hand(() => commands.documentsOpen(scopeId, entry.rootId, entry.relativePath))}>
          {t.open}
        </Button>
        <Button disabled={busy} onClick={() => void hand(() => commands.documentsReveal(scopeId, entry.rootId, entry.relativePath))}>
          {t.reveal}
        </Button>
      </div>
      {error ? <p role="alert">{t.openFailed(error)}</p> : null}
    </div>
  );
}

function Body({ view, name }: { view: PreviewView; name: string }) {
  const t = useTexts(docsTexts);
  const c = useTexts(common);
  switch (view.view) {
    case "markdown":
      return <MarkdownView text={view.text} />;
    case "text":
      return <pre className="docs-text">{view.text}</pre>;
    case "pdf":
      return (
        <Suspense fallback={<Skeleton lines={4} label={c.loading} />}>
          <PdfView data={view.data} />
        </Suspense>
      );
    case "image":
      return <img className="docs-image" src={view.src} alt={t.imageAlt(name)} />;
    case "native":
      return <p className="muted">{view.tooLarge ? t.nativeTooLarge : t.nativeOnly}</p>;
  }
}

/** The chosen document: its preview (a note editable in place) and the hand-over buttons. */
export function PreviewPanel({ scopeId, entry }: { scopeId: string; entry: DocumentEntry }) {
  const t = useTexts(docsTexts);
  const load = useLoad(() => commands.documentsPreview(scopeId, entry.rootId, entry.relativePath), [scopeId, entry.id]);
  return (
    <Card className="docs-preview" title={inertName(entry.name)}>
      <div className="stack">
        <p className="muted">{inertName(entry.folder)}</p>
        <Handoff scopeId={scopeId} entry={entry} />
        <LoadView load={load}>
          {(preview) => {
            if (isEditableNote(entry, preview)) return <NoteEditor key={entry.id} scopeId={scopeId} entry={entry} text={preview.content ?? ""} />;
            const view = previewView(preview);
            return (
              <div className="stack docs-preview-body" data-preview={view.view}>
                {"cut" in view && view.cut ? <p className="muted">{t.cutShort}</p> : null}
                <Body view={view} name={inertName(entry.name)} />
              </div>
            );
          }}
        </LoadView>
      </div>
    </Card>
  );
}
