import type { ReactNode } from "react";
import { Card } from "../../components/ui";
import { commands } from "../../generated/commands";
import { common } from "../../i18n/common";
import { isCommandNotFound } from "../../lib/ipc";
import type { Load } from "../../lib/use-load";
import { useTexts } from "../../i18n/locale";
import { useModelLabels } from "../../lib/labels/models";
import { useLoad } from "../../lib/use-load";
import { useMachineAccountLoad } from "../../lib/machine-accounts";
import { LoadView } from "../parts";
import { poolTexts } from "./texts";
import { useControlTenant } from "./workspaces";

const PROGRAM_NAMES: Record<string, string> = { codex: "Codex", gemini: "Gemini" };

export function PoolBody({ tenantId }: { tenantId: string }) {
  const t = useTexts(poolTexts);
  const labels = useModelLabels();
  const plane = useMachineAccountLoad(() => commands.machineSubscriptionPlaneStatus(tenantId), [tenantId]);
  const snapshot = useMachineAccountLoad(() => commands.machineAccountCliSnapshot(tenantId), [tenantId]);
  const governance = useLoad(() => commands.inferencePoolGovernance(tenantId), [tenantId]);
  const c = useTexts(common);
  const missing = (load: Load<unknown>) => load.state === "error" && isCommandNotFound(load.error);
  // A read this build cannot answer leaves its part out; when none can, one sentence says so.
  if (missing(plane) && missing(snapshot) && missing(governance)) return <p className="muted">{c.notInThisVersion}</p>;
  const part = (load: Load<unknown>, title: string, body: ReactNode) =>
    missing(load) ? null : (
      <>
        <h3>{title}</h3>
        {body}
      </>
    );
  return (
    <div className="stack">
      {part(plane, t.plane, <LoadView load={plane}>{(status) => <p className="plane-status">{t.planeStatus(status)}</p>}</LoadView>)}
      {part(
        snapshot,
        t.programs,
        <LoadView load={snapshot}>
        {(snap) => (
          <ul className="list pool-programs">
            <li className="list-row">{snap.claude_cli.installed ? t.claudeInstalled : t.claudeMissing}</li>
            {snap.ambient_accounts.length === 0 ? (
              <li className="list-row muted">{t.noOtherPrograms}</li>
            ) : (
              snap.ambient_accounts.map((entry) => (
                <li key={entry.id} className="list-row">
                  <strong>{PROGRAM_NAMES[entry.binary] ?? entry.binary}</strong>
                  <span className="muted">{t.ambientStatus(entry.status)}</span>
                </li>
              ))
            )}
          </ul>
        )}
        </LoadView>,
      )}
      {part(
        governance,
        t.residency,
        <LoadView load={governance}>
        {(g) => (
          <div className="stack">
            <p>
              {t.policy(g.policy)} · {t.chinaEgress}: {g.allow_china_egress ? t.yes : t.no} · {t.sharedKeys}: {g.allow_shared_keys ? t.yes : t.no}
            </p>
            <table className="residency">
              <tbody>
                {g.providers.map((row) => (
                  <tr key={row.provider}>
                    <th scope="row">{labels.provider(row.provider)}</th>
                    <td>{t.egress(row.egress)}</td>
                    <td>{row.permitted ? t.permitted : t.notPermitted}</td>
                    <td className="muted">{g.allowed_providers.includes(row.provider) ? t.keysAccepted : ""}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
        </LoadView>,
      )}
    </div>
  );
}

/** What the workspace's work can run on, as far as this computer and the governance tell. */
export function InferencePoolSection() {
  const t = useTexts(poolTexts);
  const tenantId = useControlTenant();
  return (
    <section id="connect-inference-pool">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId ? <PoolBody key={tenantId} tenantId={tenantId} /> : <p className="muted">{t.noWorkspace}</p>}
      </Card>
    </section>
  );
}
