import { Card, PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";

export default function ReportsPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.reports}>
      <Card className="empty-state">
        <h2>{p.reportsTitle}</h2>
        <p>{p.reportsBody}</p>
        <a className="btn btn-primary" href="/connect/">
          {p.reportsConnect}
        </a>
      </Card>
    </PageFrame>
  );
}
