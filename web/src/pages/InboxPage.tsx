import { Card, PageFrame } from "../components/ui";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";

export default function InboxPage() {
  const p = useTexts(pageTexts);
  const c = useTexts(common);
  return (
    <PageFrame title={p.inbox}>
      <Card className="empty-state">
        <span className="badge">{c.comingSoon}</span>
        <h2>{p.inboxTitle}</h2>
        <p>{p.inboxBody}</p>
        <a className="btn btn-primary" href="/connect/">
          {p.inboxConnect}
        </a>
      </Card>
    </PageFrame>
  );
}
