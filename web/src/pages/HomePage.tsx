import { isPrivatePersonal, scopeDisplayName, type Scope } from "../shell/scope-model";
import { deskOf, deskTagline, displayName, startingCards } from "../agents/roster";
import { DeskPortrait, PageFrame } from "../components/ui";
import { useLocale, useTexts } from "../i18n/locale";
import { BroadcastEvents, useBroadcast } from "../lib/events";
import { StorageKeys, readStored } from "../lib/storage";
import { privatePlaceholder } from "../shell/private-way-in";
import { useScope } from "../shell/scope";
import { useEffect, useState } from "react";
import { pageTexts } from "./page-texts";
import { CommandCentre } from "./home/CommandCentre";
import { homeTexts } from "./home/home-texts";
import { FloorProfileCard } from "./home/FloorProfileCard";
import { PersonalTodos } from "./home/PersonalTodos";
import { GoalsEditor, PersonalPriorities } from "./home/Priorities";
import { DailyBriefCard } from "./brief/DailyBriefCard";
import { FirstProofCard } from "./brief/FirstProofCard";
import { MeetingBriefCard } from "./brief/MeetingBriefCard";
import { LinkedAccountsStrip } from "./home/LinkedAccountsStrip";
import { MasterHome } from "./home/MasterHome";
import { PersonalElsewhere } from "./home/PersonalElsewhere";
import { PrivateActivationCard } from "./home/PrivateActivationCard";
import { ReconnectNudge } from "./home/ReconnectNudge";
import { RecoveryKeyNudge } from "./home/RecoveryKeyNudge";

function useDisplayName(): string {
  const [name, setName] = useState("");
  const read = () => setName(readStored(StorageKeys.displayName, "", (v): v is string => typeof v === "string"));
  useEffect(read, []);
  useBroadcast(BroadcastEvents.displayNameChanged, read);
  return name;
}

export default function HomePage() {
  const p = useTexts(pageTexts);
  const { language } = useLocale();
  const { current } = useScope();
  const name = useDisplayName();
  const cards = startingCards(current);
  return (
    <PageFrame title={name ? `${p.home} · ${name}` : p.home} description={p.homeDescription}>
      {cards.length > 0 && (
        <div className="card-grid">
          {cards.map((slug) => {
            const desk = deskOf(slug);
            if (!desk) return null;
            return (
              <a key={slug} className="desk-card" href={`/agents/${slug}/`}>
                <DeskPortrait desk={desk} size="small" />
                <span>
                  <strong>{displayName(desk, language)}</strong>
                  <span className="muted">{deskTagline(desk, language)}</span>
                </span>
              </a>
            );
          })}
        </div>
      )}
      <ScopeHome current={current} />
    </PageFrame>
  );
}

/** What Home holds for the current scope: each kind of workspace its own content. */
function ScopeHome({ current }: { current: Scope | null }) {
  const h = useTexts(homeTexts);
  const { language } = useLocale();
  const { scopes, scopesStatus, setCurrent, unlockPersonal, activateProvisionedScope } = useScope();
  if (!current) return scopesStatus === "loading" ? null : <p className="muted">{h.chooseWorkspace}</p>;
  if (current.type === "master") return <MasterHome scopes={scopes} onOpen={setCurrent} />;
  if (current.type === "personal" && !current.provisioned)
    return (
      <PrivateActivationCard
        placeholderId={current.id}
        companyId={scopes.find((s) => s.type === "company")?.id ?? null}
        onEnabled={async (id) => {
          // The member has just chosen the password: this window opens the workspace unlocked.
          unlockPersonal(id);
          return activateProvisionedScope(id);
        }}
      />
    );
  if (current.type === "company") {
    const personal = scopes.find((s) => s.type === "personal" && s.provisioned) ?? null;
    return (
      <div className="stack">
        <CommandCentre tenantId={current.id} />
        <PersonalElsewhere
          key={`elsewhere-${current.id}`}
          personalName={personal ? scopeDisplayName(personal, language) : null}
          onSwitch={() => (personal ? setCurrent(personal.id) : Promise.resolve(false))}
          onSetUp={() => {
            // This page is already Home: the private workspace's own Home shows its activation card.
            const placeholder = privatePlaceholder(scopes);
            return placeholder ? setCurrent(placeholder.id) : Promise.resolve(false);
          }}
        />
        <LinkedAccountsStrip key={`accounts-${current.id}`} tenantId={current.id} />
      </div>
    );
  }
  const personal = current.type === "personal";
  return (
    <div className="stack">
      {personal && isPrivatePersonal(current) && <RecoveryKeyNudge key={`recovery-${current.id}`} scopeId={current.id} />}
      {personal && <ReconnectNudge key={`reconnect-${current.id}`} scopeId={current.id} />}
      <CommandCentre tenantId={current.id} />
      {personal && (
        <>
          <DailyBriefCard key={`day-${current.id}`} scopeId={current.id} />
          <MeetingBriefCard key={`meet-${current.id}`} scopeId={current.id} />
          <FirstProofCard key={`proof-${current.id}`} tenantId={current.id} />
          <PersonalTodos scopeId={current.id} />
        </>
      )}
      <PersonalPriorities scopeId={current.id} />
      {personal && <FloorProfileCard scopeId={current.id} />}
      <GoalsEditor scopeId={current.id} />
      <LinkedAccountsStrip key={`accounts-${current.id}`} tenantId={current.id} personal={isPrivatePersonal(current)} />
    </div>
  );
}
