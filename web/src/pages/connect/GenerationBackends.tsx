import { Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { useModelLabels } from "../../lib/labels/models";
import { useLoad } from "../../lib/use-load";
import { connectors } from "../../onboarding/connectors";
import { LoadView } from "../parts";
import { backendTexts } from "./connector-texts";
import { useControlTenant } from "./workspaces";

export function GenerationBackendsList({ tenantId }: { tenantId: string }) {
  const t = useTexts(backendTexts);
  const m = useModelLabels();
  const load = useLoad(() => connectors.generationBackends(tenantId), [tenantId]);
  return (
    <LoadView load={load}>
      {(backends) =>
        backends.length === 0 ? (
          <p className="muted">{t.none}</p>
        ) : (
          <table className="generation-backends">
            <tbody>
              {backends.map((b) => (
                <tr key={b.backend_key}>
                  <th scope="row">{b.vendor}</th>
                  <td>{t.tier(String(b.tier))}</td>
                  <td>{b.supported_kinds.map((kind) => m.kind(kind)).join(", ")}</td>
                  <td className={b.byok_configured ? "" : "muted"}>{b.byok_configured ? t.keyReady(m.provider(b.byok_provider)) : t.keyMissing(m.provider(b.byok_provider))}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )
      }
    </LoadView>
  );
}

/** The media-generation back ends the workspace can use, and whose key each still needs. */
export function GenerationBackendsSection() {
  const t = useTexts(backendTexts);
  const tenantId = useControlTenant();
  return (
    <section id="connect-generation">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        {tenantId ? <GenerationBackendsList key={tenantId} tenantId={tenantId} /> : <p className="muted">{t.noWorkspace}</p>}
      </Card>
    </section>
  );
}
