import { Banner } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { teamTexts } from "./texts";

/** The grounding quotes of a pass, each beside the line it grounds. */
export function Citations({ items }: { items: { quote: string; grounds: string }[] }) {
  const t = useTexts(teamTexts);
  return (
    <section aria-label={t.citations} className="stack">
      <h4>{t.citations}</h4>
      {items.length === 0 ? (
        <p className="muted">{t.noCitations}</p>
      ) : (
        <ul className="list">
          {items.map((c, i) => (
            <li key={i} className="list-row stack">
              <blockquote>{c.quote}</blockquote>
              <span className="muted">{c.grounds}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/** The runtime's degraded flag, passed through: said once above the bundle, never guessed at. */
export function DegradedNotice({ degraded }: { degraded: boolean }) {
  const t = useTexts(teamTexts);
  return degraded ? <Banner tone="warning" title={t.degraded} /> : null;
}
