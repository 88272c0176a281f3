import { useMemo } from "react";
import { inDesktopShell } from "../bridge";
import { PageFrame } from "../components/ui";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { useSearchParam } from "../routing/router";
import { useScope } from "../shell/scope";
import { AskBrain } from "./brain/AskBrain";
import { BrainGraph, type GraphScope } from "./brain/BrainGraph";
import { EntitySearch } from "./brain/EntitySearch";
import { brainTexts } from "./brain/texts";
import { useControlTenant, useWorkspaces } from "./connect/workspaces";
import { pageTexts } from "./page-texts";

export default function BrainPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(brainTexts);
  const c = useTexts(common);
  const { isMaster } = useScope();
  const workspaces = useWorkspaces();
  const scopeId = useControlTenant();
  const entity = useSearchParam("entity") ?? "";
  // From the all-workspaces view the page covers every workspace the member can reach.
  const reached = useMemo<GraphScope[]>(
    () => (isMaster ? workspaces : workspaces.filter((w) => w.id === scopeId)),
    [isMaster, workspaces, scopeId],
  );
  const reachedKey = reached.map((s) => s.id).join(" ");
  return (
    <PageFrame title={p.brain} description={p.brainDescription}>
      {!inDesktopShell() ? (
        <p className="muted">{c.availableInDesktopApp}</p>
      ) : isMaster || scopeId ? (
        <div className="stack brain-page">
          <AskBrain key={reachedKey} scopes={reached} />
          <EntitySearch key={`search-${reachedKey}`} scopes={reached} />
          {reached.length > 0 ? <BrainGraph scopes={reached} initialFilter={entity} /> : null}
        </div>
      ) : (
        <p className="muted">{t.noWorkspace}</p>
      )}
    </PageFrame>
  );
}
