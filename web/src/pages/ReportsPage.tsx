import { ChartColumn } from "lucide-react";
import { Card, EmptyState, PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";

export default function ReportsPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.reports} description={p.reportsDescription}>
      <Card>
        <EmptyState
          icon={<ChartColumn size={20} />}
          title={p.reportsTitle}
          action={
            <a className="btn btn-primary" href="/connect/">
              {p.reportsConnect}
            </a>
          }
        >
          {p.reportsBody}
        </EmptyState>
      </Card>
    </PageFrame>
  );
}
