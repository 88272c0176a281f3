import { defineTexts, useTexts } from "../../i18n/locale";
import { useScope } from "../../shell/scope";
import { pickControlTenant, useControlTenant, useWorkspaces } from "./workspaces";

export const actingWorkspaceTexts = defineTexts(
  {
    label: "Act for",
    choose: "Choose a workspace",
    chooseFirst: "You are in the all-workspaces view. Choose the workspace whose accounts and documents this page works on.",
    actingFor: (name: string) => `This page works on ${name}.`,
  },
  {
    label: "Actuar en",
    choose: "Elige un espacio",
    chooseFirst: "Estás en la vista de todos los espacios. Elige el espacio con cuyas cuentas y documentos trabaja esta página.",
    actingFor: (name: string) => `Esta página trabaja en ${name}.`,
  },
);

/**
 * In the all-workspaces view, which workspace the page's sections act for, with the choice of
 * another; elsewhere nothing, since the current workspace is the one.
 */
export function ActingWorkspace() {
  const t = useTexts(actingWorkspaceTexts);
  const { isMaster } = useScope();
  const workspaces = useWorkspaces();
  const tenantId = useControlTenant();
  if (!isMaster || workspaces.length === 0) return null;
  const name = workspaces.find((w) => w.id === tenantId)?.name ?? null;
  return (
    <div className="row acting-workspace" data-testid="acting-workspace">
      <p className={name ? "muted" : undefined} role="status">
        {name ? t.actingFor(name) : t.chooseFirst}
      </p>
      <label>
        {t.label}{" "}
        <select value={tenantId ?? ""} onChange={(e) => pickControlTenant(e.target.value === "" ? null : e.target.value)}>
          {tenantId === null && <option value="">{t.choose}</option>}
          {workspaces.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}
