import { useState } from "react";
import { Card } from "../../components/ui";
import type { WhatsAppStatus } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { usePersonalScopeId, WhatsAppControls } from "../connect/WhatsApp";
import { useWorkspaces, type WorkspaceRef } from "../connect/workspaces";
import { whatsappSettingsTexts } from "./whatsapp-texts";

/** WhatsApp's controls, and its tools server in each workspace, for granting it to teammates. */
export function WhatsAppSettingsSection() {
  const workspaces = useWorkspaces();
  return <WhatsAppSettings workspaces={workspaces} personalScopeId={usePersonalScopeId()} />;
}

export function WhatsAppSettings({ workspaces, personalScopeId }: { workspaces: WorkspaceRef[]; personalScopeId: string | null }) {
  const t = useTexts(whatsappSettingsTexts);
  // The controls poll the status; the servers below follow their latest answer.
  const [status, setStatus] = useState<WhatsAppStatus | null>(null);
  return (
    <section id="settings-whatsapp">
      <Card title={t.title}>
        <div className="stack">
          <WhatsAppControls personalScopeId={personalScopeId} onStatus={setStatus} />
          {status?.enabled && (
            <>
              <h3>{t.serversTitle}</h3>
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
            </>
          )}
        </div>
      </Card>
    </section>
  );
}
