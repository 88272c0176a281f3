import { MASTER_SCOPE_ID } from "../shell/scope-model";
import { deskOf, deskTagline, displayName, startingCards } from "../agents/roster";
import { PageFrame } from "../components/ui";
import { useLocale, useTexts } from "../i18n/locale";
import { BroadcastEvents, useBroadcast } from "../lib/events";
import { StorageKeys, readStored } from "../lib/storage";
import { useScope } from "../shell/scope";
import { useEffect, useState } from "react";
import { pageTexts } from "./page-texts";
import { CommandCentre } from "./home/CommandCentre";
import { homeTexts } from "./home/home-texts";
import { FloorProfileCard } from "./home/FloorProfileCard";
import { PersonalTodos } from "./home/PersonalTodos";
import { GoalsEditor, PersonalPriorities } from "./home/Priorities";
import { DeskPortrait } from "./DeskPage";
import { DailyBriefCard } from "./brief/DailyBriefCard";
import { FirstProofCard } from "./brief/FirstProofCard";
import { MeetingBriefCard } from "./brief/MeetingBriefCard";

function useDisplayName(): string {
  const [name, setName] = useState("");
  const read = () => setName(readStored(StorageKeys.displayName, "", (v): v is string => typeof v === "string"));
  useEffect(read, []);
  useBroadcast(BroadcastEvents.displayNameChanged, read);
  return name;
}

export default function HomePage() {
  const p = useTexts(pageTexts);
  const h = useTexts(homeTexts);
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
      {current && current.id !== MASTER_SCOPE_ID ? (
        <div className="stack">
          <CommandCentre tenantId={current.id} />
          {current.type === "personal" && current.provisioned && (
            <>
              <DailyBriefCard key={`day-${current.id}`} scopeId={current.id} />
              <MeetingBriefCard key={`meet-${current.id}`} scopeId={current.id} />
              <FirstProofCard key={`proof-${current.id}`} tenantId={current.id} />
            </>
          )}
          {current.type === "personal" && <PersonalTodos scopeId={current.id} />}
          <PersonalPriorities scopeId={current.id} />
          {current.type === "personal" && <FloorProfileCard scopeId={current.id} />}
          <GoalsEditor scopeId={current.id} />
        </div>
      ) : (
        <p className="muted">{h.chooseWorkspace}</p>
      )}
    </PageFrame>
  );
}
