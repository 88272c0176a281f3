import { useEffect, useRef, useState } from "react";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { base64ToBytes } from "./model";
import { docsTexts } from "./texts";

// A preview shows the opening pages; the whole document opens in its own application.
const MAX_PAGES = 20;
const PAGE_WIDTH = 720;

type State = { kind: "loading" } | { kind: "ready"; shown: number; total: number } | { kind: "failed"; message: string };

/**
 * The pages of a PDF drawn on canvases. The reader is loaded only when a PDF is shown, runs in its
 * worker, and is told never to build code from strings (the window's policy forbids it anyway).
 */
export function PdfView({ data }: { data: string }) {
  const t = useTexts(docsTexts);
  const pages = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<State>({ kind: "loading" });

  useEffect(() => {
    let live = true;
    let release: (() => void) | null = null;
    setState({ kind: "loading" });
    const holder = pages.current;
    holder?.replaceChildren();
    (async () => {
      const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
      const worker = await import("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url");
      pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
      if (!live) return;
      const task = pdfjs.getDocument({ data: base64ToBytes(data), isEvalSupported: false, enableXfa: false, disableAutoFetch: true });
      // The worker ends with the view, also when the view ended while the reader was loading.
      release = () => void task.destroy();
      const doc = await task.promise;
      const total = doc.numPages;
      const shown = Math.min(total, MAX_PAGES);
      for (let number = 1; number <= shown && live; number += 1) {
        const page = await doc.getPage(number);
        const base = page.getViewport({ scale: 1 });
        const viewport = page.getViewport({ scale: PAGE_WIDTH / base.width });
        const canvas = document.createElement("canvas");
        canvas.width = Math.floor(viewport.width);
        canvas.height = Math.floor(viewport.height);
        canvas.className = "docs-pdf-page";
        canvas.setAttribute("role", "img");
        canvas.setAttribute("aria-label", t.pdfPage(number));
        await page.render({ canvas, viewport }).promise;
        if (live) holder?.appendChild(canvas);
      }
      if (live) setState({ kind: "ready", shown, total });
    })().catch((e) => {
      if (live) setState({ kind: "failed", message: errorText(e) });
    });
    return () => {
      live = false;
      release?.();
    };
    // The page label follows the language; a language switch need not draw the PDF again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data]);

  return (
    <div className="docs-pdf" aria-busy={state.kind === "loading" || undefined}>
      {state.kind === "failed" ? <p role="alert">{t.pdfFailed(state.message)}</p> : null}
      {state.kind === "ready" && state.shown < state.total ? <p className="muted">{t.pdfPages(state.shown, state.total)}</p> : null}
      <div ref={pages} className="docs-pdf-pages" />
    </div>
  );
}
