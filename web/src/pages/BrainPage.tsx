import { useMemo } from "react";
import { PageFrame } from "../components/ui";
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
  const { isMaster } = useScope();
  const workspaces = useWorkspaces();
  const scopeId = useControlTenant();
  const entity = useSearchParam("entity") ?? "";
  // From the all-workspaces view the graph covers every workspace the member can reach.
  const graphScopes = useMemo<GraphScope[]>(
    () => (isMaster ? workspaces : workspaces.filter((w) => w.id === scopeId)),
    [isMaster, workspaces, scopeId],
  );
  return (
    <PageFrame title={p.brain} description={p.brainDescription}>
      {scopeId ? (
        <div className="stack">
          <AskBrain key={scopeId} scopeId={scopeId} />
          <EntitySearch key={`search-${scopeId}`} scopeId={scopeId} />
          {graphScopes.length > 0 ? <BrainGraph scopes={graphScopes} initialFilter={entity} /> : null}
        </div>
      ) : (
        <p className="muted">{t.noWorkspace}</p>
      )}
    </PageFrame>
  );
}
