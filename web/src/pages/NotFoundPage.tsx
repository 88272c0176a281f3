import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";

/** The not-found page, outside the shell: a card in the root layer's look. */
export default function NotFoundPage() {
  const p = useTexts(pageTexts);
  return (
    <main className="not-found" data-velmoria-painted="">
      <div className="not-found-card">
        <div className="onboarding-brand" aria-hidden="true">
          <span className="brand-mark" /> Velmoria
        </div>
        <h1>{p.notFoundTitle}</h1>
        <p>{p.notFound}</p>
        <a className="btn btn-primary" href="/">
          {p.goHome}
        </a>
      </div>
    </main>
  );
}
