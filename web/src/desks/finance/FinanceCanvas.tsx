import { useState } from "react";
import { Card } from "../../components/ui";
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
  return (
    <Card title={t.title} className="finance-canvas">
      <div role="tablist" className="row">
        {tabs.map(([key, label]) => (
          <button
            key={key}
            role="tab"
            type="button"
            id={`finance-tab-${key}`}
            aria-selected={tab === key}
            aria-controls={`finance-panel-${key}`}
            className={`btn btn-${tab === key ? "primary" : "ghost"}`}
            onClick={() => setTab(key)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`finance-panel-${tab}`} aria-labelledby={`finance-tab-${tab}`}>
        {tab === "deals" && <DealsPanel tenantId={scope.id} />}
        {tab === "evidence" && <EvidencePanel tenantId={scope.id} />}
        {tab === "stamp" && <StampPanel tenantId={scope.id} />}
        {tab === "provision" && <ProvisionPanel tenantId={scope.id} />}
        {tab === "spend" && <SpendPanel tenantId={scope.id} />}
      </div>
    </Card>
  );
}
