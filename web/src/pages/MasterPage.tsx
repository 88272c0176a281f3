import { useState } from "react";
import { PageFrame } from "../components/ui";
import { useTexts } from "../i18n/locale";
import { useRouter } from "../routing/router";
import { useScope, useScopeName } from "../shell/scope";
import { ActingWorkspace } from "./connect/ActingWorkspace";
import { useControlTenant, useWorkspaces } from "./connect/workspaces";
import { LiveActivity } from "./master/LiveActivity";
import { MasterBoard } from "./master/MasterBoard";
import { RunOn } from "./master/RunOn";
import { Sessions } from "./master/Sessions";
import { shownWorkspaces, WorkspaceCards } from "./master/WorkspaceCards";
import { pageTexts } from "./page-texts";

export default function MasterPage() {
  const p = useTexts(pageTexts);
  const { scopes, setCurrent } = useScope();
  const nameOf = useScopeName();
  const { navigate } = useRouter();
  const workspaces = useWorkspaces();
  const controlTenant = useControlTenant();
  // Activity in any workspace on the board reads the board's rankings and sessions again.
  const [refresh, setRefresh] = useState(0);
  // A workspace's own pages carry on from here: its sign-in and unlock, its desks.
  const openIn = (scopeId: string, path: string) => void setCurrent(scopeId).then((ok) => ok && navigate(path));
  return (
    <PageFrame title={p.master} description={p.masterDescription}>
      <div className="stack">
        <MasterBoard scopes={scopes} refresh={refresh} />
        <WorkspaceCards scopes={scopes} nameOf={nameOf} onOpen={(id) => openIn(id, "/")} />
        <Sessions
          scopes={shownWorkspaces(scopes)}
          nameOf={nameOf}
          refresh={refresh}
          onContinue={({ scope, thread }) => openIn(scope.id, `/agents/${thread.desk}/?thread=${encodeURIComponent(thread.id)}`)}
        />
        <ActingWorkspace />
        <RunOn tenantId={controlTenant} workspaces={workspaces} />
        <LiveActivity scopes={scopes} onActivity={() => setRefresh((n) => n + 1)} />
      </div>
    </PageFrame>
  );
}
