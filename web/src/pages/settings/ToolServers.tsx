import { useState } from "react";
import { Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound } from "../../lib/ipc";
import { useLoad } from "../../lib/use-load";
import { ServerList, Usage } from "../connect/ToolServers";
import { toolServerTexts } from "../connect/tool-server-texts";
import { settingsToolServerTexts } from "./tool-servers-texts";

/** The stored tool servers with their state, restart and removal; adding and importing stay on Connect. */
export function SettingsToolServersSection() {
  const t = useTexts(toolServerTexts);
  const s = useTexts(settingsToolServerTexts);
  const c = useTexts(common);
  const [revision, setRevision] = useState(0);
  const servers = useLoad(() => commands.mcpListServers(), [revision]);
  const unsupported = servers.state === "error" && isCommandNotFound(servers.error);
  return (
    <section id="settings-tool-servers">
      <Card title={t.title}>
        {unsupported ? (
          <p className="muted">{c.notInThisVersion}</p>
        ) : (
          <div className="stack">
            <p className="muted">{s.body}</p>
            <ServerList servers={servers} revision={revision} onChanged={() => setRevision((n) => n + 1)} />
            <Usage revision={revision} />
            <p>
              <a href="/connect/#connect-tool-servers">{s.addOnConnect}</a>
            </p>
          </div>
        )}
      </Card>
    </section>
  );
}
