import { useId, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { useTexts } from "../../i18n/locale";
import { openInBrowser } from "../../onboarding/browser";
import { isInsecureWebUri, openableUri } from "../../lib/openable-uri";
import { remarkRawHtmlAsText } from "./raw-html-as-text";
import { docsTexts } from "./texts";

// A secure web address opens in the member's browser through the back end; any other link (a plain
// http:// address, a file, a script, an app link, a relative path into the vault) stays text, so a
// document cannot make the window navigate or start a handler.
function SafeLink({ href, children }: { href?: string; children?: ReactNode }) {
  const t = useTexts(docsTexts);
  const noteId = useId();
  const target = href ? openableUri(href) : null;
  if (!target) {
    // Why it does not open is said to the keyboard too: the text takes focus, and the note it
    // describes itself with shows beside it then (and to a screen reader always).
    const note = href && isInsecureWebUri(href) ? t.linkNotSecure : t.linkNotOpened;
    return (
      <>
        <span className="docs-link-text" tabIndex={0} title={note} aria-describedby={noteId}>
          {children}
        </span>
        <span id={noteId} className="docs-link-note" role="note">
          {note}
        </span>
      </>
    );
  }
  return (
    <a
      href={target}
      rel="noopener noreferrer"
      onClick={(e) => {
        e.preventDefault();
        void openInBrowser(target);
      }}
    >
      {children}
    </a>
  );
}

// Images are never fetched from a preview: a remote address would tell its server the note was read.
function ImageAsText({ alt }: { alt?: string }) {
  return alt ? <span className="muted">[{alt}]</span> : null;
}

const components: Components = {
  a: ({ href, children }) => <SafeLink href={href}>{children}</SafeLink>,
  img: ({ alt }) => <ImageAsText alt={alt} />,
};

/**
 * Markdown as formatted text; raw HTML in it is never rendered. A document's preview leaves it out;
 * an answer (`rawHtml="text"`) shows it as the text it is, since the answer may be about that markup.
 */
export function MarkdownView({ text, rawHtml = "drop" }: { text: string; rawHtml?: "drop" | "text" }) {
  const plugins = rawHtml === "text" ? [remarkGfm, remarkRawHtmlAsText] : [remarkGfm];
  return (
    <div className="docs-markdown">
      <Markdown skipHtml remarkPlugins={plugins} components={components}>
        {text}
      </Markdown>
    </div>
  );
}
