import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";

export default function NotFoundPage() {
  const p = useTexts(pageTexts);
  return (
    <main className="not-found" data-velmoria-painted="">
      <h1>404</h1>
      <p>{p.notFound}</p>
      <a href="/">{p.goHome}</a>
    </main>
  );
}
