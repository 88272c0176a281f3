import type { ReactNode } from "react";
import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { ActingWorkspace } from "./connect/ActingWorkspace";
import { AdvancedSetupSection } from "./connect/AdvancedSetup";
import { BuilderSessionsSection } from "./connect/BuilderSessions";
import { ApiKeysSection } from "./connect/ApiKeys";
import { ClaudeAccountsSection } from "./connect/ClaudeAccounts";
import { CodexAccountsSection } from "./connect/CodexAccounts";
import { CONNECT_PARTS, connectPartId, connectPartTexts, type ConnectPart } from "./connect/connect-parts";
import { ConnectorCardsSection } from "./connect/ConnectorCards";
import { ConnectorRequestSection } from "./connect/ConnectorRequest";
import { GenerationBackendsSection } from "./connect/GenerationBackends";
import { GranolaForAgentsSection } from "./connect/GranolaForAgents";
import { InferencePoolSection } from "./connect/InferencePool";
import { SuperhumanDocsSection } from "./connect/SuperhumanDocs";
import { LinearSourceSection } from "./connect/LinearSource";
import { OwnCallsSection } from "./connect/OwnCalls";
import { ToolServersSection } from "./connect/ToolServers";
import { WhatsAppSection } from "./connect/WhatsApp";
import { PersonalNotesFolderSection } from "./settings/NotesFolder";
import { pageTexts } from "./page-texts";
import { EngineOrderSection } from "./routing";

function Part({ part, children }: { part: ConnectPart; children: ReactNode }) {
  const t = useTexts(connectPartTexts);
  return (
    <section id={connectPartId(part)} className="section-part" aria-labelledby={`${connectPartId(part)}-title`}>
      <h2 id={`${connectPartId(part)}-title`}>{t[part]}</h2>
      <div className="section-grid">{children}</div>
    </section>
  );
}

/** The page is long: its index, in view beside the parts, leads to each of them. */
function PartIndex() {
  const t = useTexts(connectPartTexts);
  return (
    <nav aria-label={t.index} className="section-index connect-index">
      <p className="section-index-title" aria-hidden="true">
        {t.index}
      </p>
      <ul>
        {CONNECT_PARTS.map((part) => (
          <li key={part}>
            <a href={`#${connectPartId(part)}`}>{t[part]}</a>
          </li>
        ))}
      </ul>
    </nav>
  );
}

export default function ConnectPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.connect} description={p.connectDescription}>
      <div className="sectioned">
        <PartIndex />
        <div className="sectioned-body">
          <ActingWorkspace />
          <Part part="sources">
            <ConnectorCardsSection />
            <OwnCallsSection />
            <LinearSourceSection />
            <GranolaForAgentsSection />
            <PersonalNotesFolderSection />
            <ConnectorRequestSection />
          </Part>
          <Part part="accounts">
            <ClaudeAccountsSection />
            <CodexAccountsSection />
            <EngineOrderSection />
            <ApiKeysSection idPrefix="connect-api-keys" />
            <InferencePoolSection />
            <GenerationBackendsSection />
          </Part>
          <Part part="tools">
            <ToolServersSection />
            <SuperhumanDocsSection />
            <WhatsAppSection />
          </Part>
          <Part part="advanced">
            <AdvancedSetupSection />
            <BuilderSessionsSection />
          </Part>
        </div>
      </div>
    </PageFrame>
  );
}
