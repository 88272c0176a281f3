import { deskLabel, deskOf, deskTagline, displayName } from "../agents/roster";
import { DeskPortrait, PageFrame, SkeletonCards } from "../components/ui";
import { common } from "../i18n/common";
import {
  ChiefOfStaffCanvas,
  CrmCanvas,
  EngineeringCanvas,
  FinanceCanvas,
  FloorProfileCard,
  HealthCanvas,
  JournalCanvas,
  JournalPreroll,
  MarketingCanvas,
  OperationsCanvas,
  PersonalPassCanvas,
  RoadmapCanvas,
  WayfenCanvas,
  WritingCanvas,
} from "./desk/canvases";
import { useLocale, useTexts } from "../i18n/locale";
import { useRouter, useSearchParam } from "../routing/router";
import { pageTexts } from "./page-texts";
import { ComingLater } from "./parts";
import NotFoundPage from "./NotFoundPage";
import { useScope } from "../shell/scope";
import { AgentDesk, type HandedTask } from "../desks/agent/AgentDesk";
import type { ThreadWorktree } from "../generated/commands";
import { PersonalDeskElsewhere } from "./desk/PersonalDeskElsewhere";
import { isPrivatePersonal, type Scope } from "../shell/scope-model";
import { RecentThreads } from "../desks/agent/RecentThreads";
import type { ThreadHome } from "../lib/threads";
import { useDeskThreads } from "../desks/agent/use-desk-threads";
import { Suspense, useMemo, useState } from "react";
import { StorageKeys, useStoredValue } from "../lib/storage";
import { newRunId } from "../desks/agent/review";
import { salesSurfaceWords } from "../desks/crm/sales-brief";
import { claudeAccountOf, isAccountChoice } from "../desks/agent/run-route";

/** The brain a run recalls from: the viewed workspace, never the synthetic all-workspaces view. */
export function recallTenantOf(scope: Scope | null): string | null {
  return scope && scope.type !== "master" && scope.provisioned ? scope.id : null;
}

export { DeskPortrait };

export default function DeskPage() {
  const p = useTexts(pageTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  const { location } = useRouter();
  const question = useSearchParam("q");
  const { current, scopes, activeTenantId } = useScope();
  const desk = deskOf(location.pathname.replace(/^\/agents\//, ""));
  const recall = recallTenantOf(current);
  const sealed = isPrivatePersonal(current);
  const threadHome = useMemo<ThreadHome | null>(() => (recall ? { scopeId: recall, sealed } : null), [recall, sealed]);
  const threads = useDeskThreads(threadHome, desk?.slug ?? "");
  const [checkout, setCheckout] = useState<ThreadWorktree | null>(null);
  // The member's account for this desk, shared by the composer and the canvas; a task the canvas
  // hands over starts in the composer, and the canvas hears when a run has ended.
  const [account, setAccount] = useStoredValue<string | null>(StorageKeys.yourCall(desk?.slug ?? "", "account"), null, isAccountChoice);
  // A hand-off belongs to the desk it was made on; another desk's composer never takes it.
  const [handed, setHanded] = useState<(HandedTask & { desk: string }) | null>(null);
  const [runsEnded, setRunsEnded] = useState(0);
  if (!desk) return <NotFoundPage />;
  const company = current?.type === "company" && current.provisioned ? current.id : null;
  const companyRecall = company !== null && company === recall;
  // A personal desk outside the personal workspace cannot run: it shows where it works and the way there.
  const elsewhere = desk.kind === "personal-only" && current !== null && current.type !== "personal";
  if (elsewhere)
    return (
      <PageFrame lead={<DeskPortrait desk={desk} />} title={displayName(desk, language)} description={deskTagline(desk, language)}>
        <PersonalDeskElsewhere name={displayName(desk, language)} />
      </PageFrame>
    );
  return (
    <PageFrame
      lead={<DeskPortrait desk={desk} />}
      title={displayName(desk, language)}
      description={
        deskLabel(desk, language) === displayName(desk, language)
          ? deskTagline(desk, language)
          : `${deskLabel(desk, language)} · ${deskTagline(desk, language)}`
      }
    >
      {/* One run panel per desk; a run keeps the workspace it was started in, a switch only
          changes where the next run recalls from. */}
      <AgentDesk key={desk.slug} deskSlug={desk.slug} recallTenantId={recall} onRunStarted={threads.started} onCheckout={setCheckout}
        account={account} onAccount={setAccount} handed={handed?.desk === desk.slug ? handed : null} onRunEnded={() => setRunsEnded((n) => n + 1)}
        question={question} surfaceWords={desk.canvas === "crm" ? () => salesSurfaceWords(company, language) : undefined} company={companyRecall}
        thread={threads.open} onTurnEnded={threads.ended} onNewThread={threads.startNew} />
      {threadHome && (
        <RecentThreads view={threads.view} desk={desk.slug} openId={threads.openId} liveId={threads.liveId}
          saveFailed={threads.saveFailed} onOpen={threads.choose} />
      )}
      <Suspense fallback={<SkeletonCards cards={2} label={c.loading} />}>
        {desk.canvas === "writing" && current ? (
          <WritingCanvas key={current.id} scopeId={current.id} scopeType={current.type} />
        ) : desk.canvas === "crm" ? (
          <CrmCanvas
            tenantId={company}
            accountId={claudeAccountOf(account)}
            runsEnded={runsEnded}
            onReview={(task, context) => setHanded({ id: newRunId(), task, context, desk: desk.slug })}
          />
        ) : desk.canvas === "marketing" ? (
          <MarketingCanvas tenantId={current?.type === "company" && current.provisioned ? current.id : null} />
        ) : desk.canvas === "wayfen" && current ? (
          <WayfenCanvas
            key={current.id}
            scopeId={current.type === "master" ? "master" : current.id}
            brains={
              current.type === "master"
                ? // The workspace the back end acts for first, as the other pages of this view act for it.
                  scopes
                    .filter((s) => s.type !== "master" && s.provisioned)
                    .sort((a, b) => Number(b.id === activeTenantId) - Number(a.id === activeTenantId))
                    .map((s) => ({ id: s.id, name: s.name }))
                : null
            }
          />
        ) : desk.canvas === "journal" && current?.type === "personal" ? (
          <div className="stack" key={current.id}>
            <JournalCanvas scopeId={current.id} />
            <JournalPreroll scopeId={current.id} />
          </div>
        ) : desk.canvas === "coaching" && current?.type === "personal" ? (
          <div className="stack" key={current.id}>
            <PersonalPassCanvas scopeId={current.id} kind="coaching" />
            <FloorProfileCard scopeId={current.id} />
            {/* A coaching session starts from the same context the journal gathers. */}
            <JournalPreroll scopeId={current.id} />
          </div>
        ) : desk.canvas === "patterns" && current?.type === "personal" ? (
          <FloorProfileCard key={current.id} scopeId={current.id} />
        ) : desk.canvas === "personal-pass" && current?.type === "personal" ? (
          <PersonalPassCanvas key={`${current.id}-${desk.slug}`} scopeId={current.id} kind={desk.slug} />
        ) : desk.canvas === "health" && current?.type === "personal" ? (
          <HealthCanvas key={current.id} scopeId={current.id} scopeType={current.type} />
        ) : desk.canvas === "finance" ? (
          <FinanceCanvas key={current?.id ?? "none"} scope={current} />
        ) : desk.canvas === "chief-of-staff" ? (
          <ChiefOfStaffCanvas key={recall ?? "none"} tenantId={recall} />
        ) : desk.canvas === "operations" ? (
          <OperationsCanvas key={company ?? "none"} tenantId={company} />
        ) : desk.canvas === "engineering" ? (
          <EngineeringCanvas key={company ?? "none"} tenantId={company} checkout={checkout} />
        ) : desk.canvas === "roadmap" ? (
          <RoadmapCanvas key={company ?? "none"} tenantId={company} />
        ) : desk.canvas !== null ? (
          <ComingLater title={p.deskLaterTitle(displayName(desk, language))} body={p.deskLater(displayName(desk, language))} />
        ) : null}
      </Suspense>
    </PageFrame>
  );
}
