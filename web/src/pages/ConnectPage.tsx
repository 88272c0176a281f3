import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { AdvancedSetupSection } from "./connect/AdvancedSetup";
import { BuilderSessionsSection } from "./connect/BuilderSessions";
import { ApiKeysSection } from "./connect/ApiKeys";
import { ClaudeAccountsSection } from "./connect/ClaudeAccounts";
import { CodexAccountsSection } from "./connect/CodexAccounts";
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

export default function ConnectPage() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.connect} description={p.connectDescription}>
      <div className="stack">
        <ConnectorCardsSection />
        <OwnCallsSection />
        <LinearSourceSection />
        <ClaudeAccountsSection />
        <CodexAccountsSection />
        <EngineOrderSection />
        <ApiKeysSection idPrefix="connect-api-keys" />
        <InferencePoolSection />
        <ToolServersSection />
        <SuperhumanDocsSection />
        <WhatsAppSection />
        <PersonalNotesFolderSection />
        <GranolaForAgentsSection />
        <GenerationBackendsSection />
        <ConnectorRequestSection />
        <AdvancedSetupSection />
        <BuilderSessionsSection />
      </div>
    </PageFrame>
  );
}
