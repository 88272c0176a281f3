import { useState } from "react";
import { Button, Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useLocale, useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { MASTER_SCOPE_ID, scopeDisplayName, type Scope } from "../../shell/scope-model";
import { masterHomeTexts } from "./master-home-texts";

function WorkspaceSummary({ scope }: { scope: Scope }) {
  const t = useTexts(masterHomeTexts);
  const load = useLoad(() => commands.homeCommandCenter(scope.id, null, 1), [scope.id], scope.provisioned);
  if (!scope.provisioned) return <p className="muted">{t.notTurnedOn}</p>;
  if (load.state === "error") return <p className="muted">{t.unreadable}</p>;
  if (load.state !== "ok") return null;
  return (
    <p className="muted" data-testid={`summary-${scope.id}`}>
      {t.attention(load.data.attention.items.length)} · {t.approvals(load.data.approvals.items.length)}
    </p>
  );
}

function WorkspaceRow({ scope, onOpen }: { scope: Scope; onOpen: (id: string) => Promise<boolean> }) {
  const t = useTexts(masterHomeTexts);
  const { language } = useLocale();
  const [opening, setOpening] = useState(false);
  const [failed, setFailed] = useState(false);
  const name = scopeDisplayName(scope, language);
  const open = async () => {
    setOpening(true);
    setFailed(false);
    const opened = await onOpen(scope.id).catch(() => false);
    setOpening(false);
    if (!opened) setFailed(true);
  };
  return (
    <li className="workspace-row" data-testid={`workspace-${scope.id}`}>
      <div className="workspace-row-facts">
        <p>
          <strong>{name}</strong> <span className="badge">{t.kind(scope.type)}</span>
        </p>
        <WorkspaceSummary scope={scope} />
        {failed && <p role="alert">{t.openFailed}</p>}
      </div>
      <Button kind="secondary" busy={opening} onClick={() => void open()}>
        {opening ? t.opening : t.open(name)}
      </Button>
    </li>
  );
}

/** Home of the all-workspaces scope: each workspace with what it asks of the member, and the way in. */
export function MasterHome({ scopes, onOpen }: { scopes: Scope[]; onOpen: (id: string) => Promise<boolean> }) {
  const t = useTexts(masterHomeTexts);
  const workspaces = scopes.filter((s) => s.id !== MASTER_SCOPE_ID && s.type !== "master");
  return (
    <Card title={t.title}>
      <div className="stack" data-testid="master-home">
        <p>{t.intro}</p>
        <ul className="plain-list">
          {workspaces.map((scope) => (
            <WorkspaceRow key={scope.id} scope={scope} onOpen={onOpen} />
          ))}
        </ul>
        <a href="/master/">{t.board}</a>
      </div>
    </Card>
  );
}
