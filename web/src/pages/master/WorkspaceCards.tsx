import { Activity } from "lucide-react";
import { useEffect, useState } from "react";
import { Button, Card, EmptyState, Skeleton } from "../../components/ui";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { inDesktopShell } from "../../bridge";
import { formatDateTime } from "../../lib/format";
import type { Scope } from "../../shell/scope-model";
import { activityKind, readWorkspace, sweepScopes, type WorkspaceRead } from "./workspace-summary";
import { workspaceTexts } from "./workspace-texts";

/** The workspaces the Master view reads: every real, signed-in one. */
export function shownWorkspaces(scopes: Scope[]): Scope[] {
  return scopes.filter((s) => s.type !== "master" && s.provisioned);
}

function WorkspaceBody({ read }: { read: Extract<WorkspaceRead, { state: "ok" }> }) {
  const t = useTexts(workspaceTexts);
  const { language } = useLocale();
  const { facts, activity, brainHealth } = read;
  return (
    <div className="stack">
      {facts ? (
        <>
          <p data-testid="workspace-facts">{t.facts(facts.fact_count, facts.chunk_count)}</p>
          {facts.has_personal_recovery === false && <p>{t.recoveryMissing}</p>}
          {facts.has_personal_recovery === true && facts.personal_key_backup_confirmed === false && <p>{t.recoveryUnconfirmed}</p>}
          {facts.has_passkey_recovery === true && <p className="muted">{t.passkey}</p>}
        </>
      ) : (
        <p className="muted">{t.factsWithheld}</p>
      )}
      {brainHealth && (
        <p>
          {brainHealth.state === "stale" && brainHealth.last_updated_at
            ? t.staleSince(formatDateTime(brainHealth.last_updated_at, language))
            : t.health(brainHealth.state)}
        </p>
      )}
      <h4>{t.activityTitle}</h4>
      {activity === null ? (
        <p className="muted">{t.activityAdminsOnly}</p>
      ) : activity.length === 0 ? (
        <EmptyState icon={<Activity size={20} />}>{t.activityNone}</EmptyState>
      ) : (
        <ul className="plain-list" data-testid="workspace-activity">
          {activity.map((entry, i) => (
            <li key={`${entry.ts}-${i}`}>{t.activity(activityKind(entry), formatDateTime(entry.ts, language), entry.status === "error")}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

interface CardsProps {
  scopes: Scope[];
  nameOf: (scope: Scope) => string;
  /** Opens the workspace itself, whose pages offer its sign-in and unlock. */
  onOpen: (scopeId: string) => void;
}

function WorkspaceCard({ scope, swept, nameOf, onOpen }: { scope: Scope; swept: boolean } & Omit<CardsProps, "scopes">) {
  const t = useTexts(workspaceTexts);
  const c = useTexts(common);
  const [read, setRead] = useState<WorkspaceRead | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!swept) return;
    let live = true;
    setRead(null);
    void readWorkspace(scope.id).then((answer) => live && setRead(answer));
    return () => {
      live = false;
    };
  }, [scope.id, swept, attempt]);

  const name = nameOf(scope);
  return (
    <Card title={name} className="workspace-card">
      <div className="stack" data-testid={`workspace-${scope.id}`}>
        {read === null ? (
          <Skeleton lines={2} label={c.loading} />
        ) : read.state === "ok" ? (
          <WorkspaceBody read={read} />
        ) : (
          <>
            <p>{t[read.state]}</p>
            <div className="row">
              {read.state === "failed" ? (
                <Button onClick={() => setAttempt((n) => n + 1)}>{t.tryAgain}</Button>
              ) : read.state !== "ended" ? (
                <Button onClick={() => onOpen(scope.id)}>{t.open(name)}</Button>
              ) : null}
            </div>
          </>
        )}
      </div>
    </Card>
  );
}

/** A card per workspace with its facts and recent activity, read after every sign-in is refreshed. */
export function WorkspaceCards({ scopes, nameOf, onOpen }: CardsProps) {
  const t = useTexts(workspaceTexts);
  const c = useTexts(common);
  const [swept, setSwept] = useState(false);
  const shown = shownWorkspaces(scopes);

  // Once per visit: bearers near their end are renewed before any card reads with them.
  useEffect(() => {
    if (!inDesktopShell()) return;
    let live = true;
    void sweepScopes().then(() => live && setSwept(true));
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="stack" aria-label={t.title}>
      <h2>{t.title}</h2>
      <p className="muted">{t.body}</p>
      {!inDesktopShell() ? (
        <p className="muted">{c.availableInDesktopApp}</p>
      ) : shown.length === 0 ? (
        <p className="muted">{t.none}</p>
      ) : (
        <>
          {!swept && <p role="status">{t.refreshing}</p>}
          <div className="card-grid">
            {shown.map((scope) => (
              <WorkspaceCard key={scope.id} scope={scope} swept={swept} nameOf={nameOf} onOpen={onOpen} />
            ))}
          </div>
        </>
      )}
    </section>
  );
}
