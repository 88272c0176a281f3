import { Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { activityLogTexts } from "./activity-log-texts";

/** The way from Settings to the activity log's own page, where its copies are saved. */
export function ActivityLogCard() {
  const t = useTexts(activityLogTexts);
  return (
    <Card title={t.title}>
      <div className="stack">
        <p className="muted">{t.body}</p>
        <div className="row">
          <a className="btn btn-secondary" href="/settings/audit/">
            {t.open}
          </a>
        </div>
      </div>
    </Card>
  );
}
