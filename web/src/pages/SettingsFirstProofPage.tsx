import { Card, PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { briefTexts } from "./brief/brief-texts";
import { FirstProofElsewhere } from "./brief/FirstProofPlace";
import { FirstProofView } from "./brief/FirstProofView";
import { usePersonalPlace } from "./connect/personal-only";
import { useControlTenant } from "./connect/workspaces";
import { LinkedAccountsStrip } from "./home/LinkedAccountsStrip";
import { pageTexts } from "./page-texts";
import { useScope } from "../shell/scope";
import { isPrivatePersonal } from "../shell/scope-model";

export default function SettingsFirstProofPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(briefTexts);
  const place = usePersonalPlace();
  // The brief is built on the member's linked accounts: their state stands beside it.
  const accountsTenant = useControlTenant();
  // A private workspace has no company sign-in to end: the strip words its accounts for it.
  const { scopes } = useScope();
  const personal = isPrivatePersonal(scopes.find((s) => s.id === accountsTenant));
  return (
    <PageFrame title={p.settingsFirstProof} description={p.settingsFirstProofDescription}>
      <Card title={t.firstProof}>
        {place.kind === "here" ? <FirstProofView key={place.id} tenantId={place.id} /> : <FirstProofElsewhere place={place} />}
      </Card>
      {accountsTenant && <LinkedAccountsStrip key={accountsTenant} tenantId={accountsTenant} personal={personal} />}
    </PageFrame>
  );
}
