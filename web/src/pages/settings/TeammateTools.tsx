import { useState } from "react";
import { deskLabel, desksFor, displayName } from "../../agents/roster";
import { Card, ErrorMessage, Skeleton } from "../../components/ui";
import { shownTools, toolName, useAvailableTools } from "../../desks/agent/available-tools";
import { toolsTexts } from "../../desks/agent/tools-texts";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { useToolGrants } from "../../lib/tool-grants";
import { useScope } from "../../shell/scope";
import type { Scope } from "../../shell/scope-model";

/** Settings' grid of the current workspace's desks and the tools each may use in its runs. */
export function TeammateToolsSection() {
  const { current } = useScope();
  return <TeammateTools current={current} />;
}

export function TeammateTools({ current }: { current: Scope | null }) {
  const t = useTexts(toolsTexts);
  const c = useTexts(common);
  const { language } = useLocale();
  // The workspace a desk's runs are granted in: a provisioned one, never the all-workspaces view.
  const tenantId = current && current.type !== "master" && current.provisioned ? current.id : null;
  const available = useAvailableTools(tenantId);
  const { grants, setGranted } = useToolGrants(tenantId);
  const [notSaved, setNotSaved] = useState(false);
  const desks = desksFor(current);

  const body = () => {
    if (tenantId === null) return <p className="muted">{t.settingsNoWorkspace}</p>;
    if (available.state === "loading") return <Skeleton lines={3} label={c.loading} />;
    if (available.state === "error") return <ErrorMessage text={t.readFailed} onRetry={available.retry} retryLabel={c.tryAgain} />;
    if (available.state === "preview") return <p className="muted">{c.availableInDesktopApp}</p>;
    const columns = shownTools(available.data, Object.values(grants).flat().filter((k, i, all) => all.indexOf(k) === i));
    if (columns.length === 0) return <p className="muted">{t.noTools}</p>;
    return (
      <table className="matrix teammate-tools">
        <thead>
          <tr>
            <th scope="col">{t.desk}</th>
            {columns.map(({ key, gone }) => (
              <th scope="col" key={key}>
                {gone ? t.gone(toolName(key, t)) : toolName(key, t)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {desks.map((desk) => {
            const name = displayName(desk, language);
            const label = deskLabel(desk, language);
            const granted = grants[desk.slug] ?? [];
            return (
              <tr key={desk.slug}>
                <th scope="row">
                  {name}
                  {label !== name ? <span className="muted"> · {label}</span> : null}
                </th>
                {columns.map(({ key }) => (
                  <td key={key}>
                    <input
                      type="checkbox"
                      aria-label={t.grantFor(toolName(key, t), name)}
                      checked={granted.includes(key)}
                      onChange={(e) => setNotSaved(!setGranted(desk.slug, key, e.target.checked))}
                    />
                  </td>
                ))}
              </tr>
            );
          })}
        </tbody>
      </table>
    );
  };

  return (
    <section id="settings-teammate-tools">
      <Card title={t.settingsTitle}>
        <div className="stack">
          <p className="field-hint">{t.settingsHint}</p>
          {body()}
          {notSaved ? <p role="alert">{t.notSaved}</p> : null}
        </div>
      </Card>
    </section>
  );
}
