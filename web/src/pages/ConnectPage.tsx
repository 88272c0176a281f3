import type { ReactNode } from "react";
import { PageFrame } from "../components/ui";
import { SectionPanes } from "../components/ui/SectionPanes";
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

/** What each part holds, in page order. */
const PART_CONTENT: Record<ConnectPart, ReactNode> = {
  sources: (
    <>
      <ConnectorCardsSection />
      <OwnCallsSection />
      <LinearSourceSection />
      <GranolaForAgentsSection />
      <PersonalNotesFolderSection />
      <ConnectorRequestSection />
    </>
  ),
  accounts: (
    <>
      <ClaudeAccountsSection />
      <CodexAccountsSection />
      <EngineOrderSection />
      <ApiKeysSection idPrefix="connect-api-keys" />
      <InferencePoolSection />
      <GenerationBackendsSection />
    </>
  ),
  tools: (
    <>
      <ToolServersSection />
      <SuperhumanDocsSection />
      <WhatsAppSection />
    </>
  ),
  advanced: (
    <>
      <AdvancedSetupSection />
      <BuilderSessionsSection />
    </>
  ),
};

export default function ConnectPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(connectPartTexts);
  return (
    <PageFrame title={p.connect} description={p.connectDescription}>
      <ActingWorkspace />
      <SectionPanes
        label={t.index}
        parts={CONNECT_PARTS.map((part) => ({ key: part, title: t[part], anchor: connectPartId(part), content: <Part part={part}>{PART_CONTENT[part]}</Part> }))}
      />
    </PageFrame>
  );
}
