import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";

export default function SupportBoundaryPage() {
  const p = useTexts(pageTexts);
  const rows = [
    [p.supportBuiltByYou, p.supportBuiltByYouBody],
    [p.supportAcademy, p.supportAcademyBody],
    [p.supportCore, p.supportCoreBody],
  ];
  return (
    <PageFrame title={p.supportBoundary} description={p.supportBoundaryDescription}>
      <dl className="boundary">
        {rows.map(([who, what]) => (
          <div key={who} className="boundary-row">
            <dt>{who}</dt>
            <dd>{what}</dd>
          </div>
        ))}
      </dl>
    </PageFrame>
  );
}
