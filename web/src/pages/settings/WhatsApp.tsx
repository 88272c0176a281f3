import { Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { useWorkspaces, type WorkspaceRef } from "../connect/workspaces";
import { whatsappSettingsTexts } from "./whatsapp-texts";

/** WhatsApp and its tools server in each workspace, for granting it to teammates. */
export function WhatsAppSettingsSection() {
  const workspaces = useWorkspaces();
  return <WhatsAppSettings workspaces={workspaces} />;
}

export function WhatsAppSettings({ workspaces }: { workspaces: WorkspaceRef[] }) {
  const t = useTexts(whatsappSettingsTexts);
  const load = useLoad(() => commands.whatsappStatus(), []);
  return (
    <Card title={t.title}>
      <LoadView load={load}>
        {(status) => (
          <div className="stack">
            <p>{status.enabled ? t.on : t.off}</p>
            {status.enabled && <p className="muted">{t.toolsState(status.tools.kind)}</p>}
            {status.enabled && (
              <ul className="plain-list">
                {workspaces.map((w) => {
                  const server = status.tools_servers.find((s) => s.tenant_id === w.id);
                  return (
                    <li key={w.id} data-testid={`whatsapp-settings-${w.id}`}>
                      <strong>{w.name}</strong>: {server ? t.server(server.name, server.tools) : t.noServer}
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        )}
      </LoadView>
    </Card>
  );
}
