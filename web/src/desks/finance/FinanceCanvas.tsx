import { useState, type ReactNode } from "react";
import { Card } from "../../components/ui";
import { Tabs } from "../../components/ui/Tabs";
import { useTexts } from "../../i18n/locale";
import type { Scope } from "../../shell/scope-model";
import { DealsPanel, EvidencePanel, ProvisionPanel, StampPanel } from "./CompanyRecords";
import { PersonalAccounts } from "./PersonalAccounts";
import { SpendPanel } from "./SpendPanel";
import { financeTexts } from "./texts";

type Tab = "deals" | "evidence" | "stamp" | "provision" | "spend";

/** The finance desk's canvas: company records and spend for a company workspace, the member's
 *  own balances for the private workspace. */
export function FinanceCanvas({ scope }: { scope: Scope | null }) {
  const t = useTexts(financeTexts);
  const [tab, setTab] = useState<Tab>("deals");
  if (scope?.type === "personal" && scope.provisioned)
    return (
      <Card title={t.accounts} className="finance-canvas">
        <PersonalAccounts tenantId={scope.id} />
      </Card>
    );
  if (scope?.type !== "company" || !scope.provisioned)
    return (
      <Card title={t.title} className="finance-canvas">
        <p className="muted">{t.noWorkspace}</p>
      </Card>
    );
  const tabs: [Tab, string][] = [
    ["deals", t.tabDeals],
    ["evidence", t.tabEvidence],
    ["stamp", t.tabStamp],
    ["provision", t.tabProvision],
    ["spend", t.tabSpend],
  ];
  const panels: Record<Tab, ReactNode> = {
    deals: <DealsPanel tenantId={scope.id} />,
    evidence: <EvidencePanel tenantId={scope.id} />,
    stamp: <StampPanel tenantId={scope.id} />,
    provision: <ProvisionPanel tenantId={scope.id} />,
    spend: <SpendPanel tenantId={scope.id} />,
  };
  return (
    <Card title={t.title} className="finance-canvas">
      <Tabs
        label={t.title}
        idPrefix="finance"
        value={tab}
        onValueChange={(next) => setTab(next as Tab)}
        tabs={tabs.map(([key, label]) => ({ value: key, label, content: panels[key] }))}
      />
    </Card>
  );
}
