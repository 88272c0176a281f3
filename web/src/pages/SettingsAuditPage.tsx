import { PageFrame } from "../components/ui";
import { inDesktopShell } from "../bridge";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { useScope } from "../shell/scope";
import { pageTexts } from "./page-texts";
import { AuditPostureCard } from "./settings/audit/AuditPostureCard";
import { auditTexts } from "./settings/audit/audit-texts";
import { LocalLogCard } from "./settings/audit/LocalLogCard";

export default function SettingsAuditPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(auditTexts);
  const c = useTexts(common);
  const { current } = useScope();
  // The runtime keeps each workspace's own posture; the all-workspaces view has none to show.
  const workspace = current && current.type !== "master" && current.provisioned ? current.id : null;
  return (
    <PageFrame title={p.settingsAudit} description={p.settingsAuditDescription}>
      {!inDesktopShell() ? (
        <p className="muted">{c.availableInDesktopApp}</p>
      ) : (
        <div className="stack">
          {workspace ? <AuditPostureCard key={workspace} tenantId={workspace} /> : <p className="muted">{t.chooseWorkspace}</p>}
          <LocalLogCard />
        </div>
      )}
    </PageFrame>
  );
}
