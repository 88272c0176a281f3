import { CircleCheck } from "lucide-react";
import { useMemo, useState, type ChangeEvent } from "react";
import { LogoFields, readAsDataUrl } from "../components/LogoFields";
import { Banner, Button, OnboardingFrame } from "../components/ui";
import { common } from "../i18n/common";
import { defineTexts, useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { backend } from "../lib/backend";
import { call, errorText } from "../lib/ipc";
import { links } from "../lib/settings";
import { useConnectCard, syncFailureTexts } from "./connect-card";
import { WorkspaceMarkCard } from "./WorkspaceMarkCard";
import {
  ADMIN_STEPS,
  RETENTION_OPTIONS,
  SOURCE_CARDS,
  addressFromName,
  buildSetupRequest,
  defaultPermission,
  doneSteps,
  isValidInviteEmail,
  membersReady,
  parseList,
  runtimeSources,
  workspaceReady,
  type AdminStep,
  type ConnectorPermission,
  type InviteRow,
  type Role,
  type SetupResponse,
  type SourceCard,
} from "./team-admin-model";

export const texts = defineTexts(
  {
    title: "Set up the company brain",
    stepWorkspace: "Workspace",
    hintWorkspace: "Name and logo",
    stepSources: "Sources",
    hintSources: "Choose connectors",
    stepMembers: "Members",
    hintMembers: "Invite roles",
    stepPermissions: "Permissions",
    hintPermissions: "Connector rules",
    stepSettings: "Settings",
    hintSettings: "Team defaults",
    stepDone: "(done)",
    companyName: "Company name",
    address: "Workspace address",
    addressHint: "3 to 64 characters: a–z, 0–9, “_” and “-”.",
    logoLight: "Logo (light)",
    logoDark: "Logo (dark)",
    google: "Google Workspace",
    googleBody: "Drive, Gmail and Calendar.",
    notion: "Notion",
    notionBody: "Docs and wikis.",
    github: "GitHub",
    githubBody: "Repositories and issues.",
    email: "Email",
    role: "Role",
    roleAdmin: "Admin — Sources, members, permissions",
    roleMember: "Member — Company brain plus own Personal",
    roleViewer: "Viewer — Company brain, read-only",
    addRow: "Add another",
    removeRow: "Remove",
    invalidEmail: "Enter a valid email address.",
    companyLayer: "Company layer",
    personalLayer: "Personal layer",
    allowed: "Allowed scopes (one per line)",
    blocked: "Blocked scopes (one per line)",
    notes: "Admin notes",
    noSources: "Choose a source first.",
    retention: "Audit log retention",
    years: (n: number) => `${n} ${n === 1 ? "year" : "years"}`,
    hostedInference: "Hosted inference pass-through",
    hostedInferenceHint: "Off by default.",
    summary: (name: string, tenant: string, invites: number, perms: number) =>
      `${name || "—"} · ${tenant || "—"} · ${invites} ${invites === 1 ? "invitation" : "invitations"} · ${perms} runtime ${perms === 1 ? "permission" : "permissions"}`,
    complete: "Complete setup",
    completing: "Creating",
    needsSignIn: "Creating a workspace needs a signed-in workspace to authorize it. Sign in and try again — nothing was created.",
    created: "Workspace created",
    createdBody: (n: number) =>
      `You are this workspace's founding admin. Your token is stored in your system credential store. Background sync window: ${n} min.`,
    toStart: "Go to the start",
    toConnect: "Open Connect",
    connect: "Connect",
    waitingBrowser: "Waiting for browser",
    syncing: "Syncing",
    connected: "Connected",
    itemsIn: (n: number) => `${n} items taken in`,
    notAvailable: "Not available yet",
    stillSyncing: "Still syncing",
    stillSyncingBody: (source: string) =>
      `We stopped checking after five minutes. ${source} may still be syncing in the background. You can keep going.`,
    productLinks: "Share these with your team",
    signInLink: "Sign-in link",
    downloadLink: "Download link",
  },
  {
    title: "Configura el cerebro de la empresa",
    stepWorkspace: "Espacio",
    hintWorkspace: "Nombre y logotipo",
    stepSources: "Fuentes",
    hintSources: "Elige conectores",
    stepMembers: "Miembros",
    hintMembers: "Invitaciones y roles",
    stepPermissions: "Permisos",
    hintPermissions: "Reglas de conectores",
    stepSettings: "Ajustes",
    hintSettings: "Valores del equipo",
    stepDone: "(hecho)",
    companyName: "Nombre de la empresa",
    address: "Dirección del espacio",
    addressHint: "De 3 a 64 caracteres: a–z, 0–9, «_» y «-».",
    logoLight: "Logotipo (claro)",
    logoDark: "Logotipo (oscuro)",
    google: "Google Workspace",
    googleBody: "Drive, Gmail y Calendar.",
    notion: "Notion",
    notionBody: "Documentos y wikis.",
    github: "GitHub",
    githubBody: "Repositorios e incidencias.",
    email: "Correo",
    role: "Rol",
    roleAdmin: "Administrador — Fuentes, miembros, permisos",
    roleMember: "Miembro — Cerebro de la empresa y su capa personal",
    roleViewer: "Lector — Cerebro de la empresa, solo lectura",
    addRow: "Añadir otro",
    removeRow: "Quitar",
    invalidEmail: "Escribe un correo válido.",
    companyLayer: "Capa de empresa",
    personalLayer: "Capa personal",
    allowed: "Ámbitos permitidos (uno por línea)",
    blocked: "Ámbitos bloqueados (uno por línea)",
    notes: "Notas del administrador",
    noSources: "Primero elige una fuente.",
    retention: "Conservación del registro de auditoría",
    years: (n: number) => `${n} ${n === 1 ? "año" : "años"}`,
    hostedInference: "Paso de inferencia alojada",
    hostedInferenceHint: "Desactivado por defecto.",
    summary: (name: string, tenant: string, invites: number, perms: number) =>
      `${name || "—"} · ${tenant || "—"} · ${invites} ${invites === 1 ? "invitación" : "invitaciones"} · ${perms} ${perms === 1 ? "permiso" : "permisos"} del runtime`,
    complete: "Completar la configuración",
    completing: "Creando",
    needsSignIn: "Crear un espacio necesita un espacio con sesión iniciada que lo autorice. Inicia sesión y vuelve a intentarlo; no se creó nada.",
    created: "Espacio creado",
    createdBody: (n: number) =>
      `Eres el administrador fundador de este espacio. Tu token está guardado en el almacén de credenciales del sistema. Ventana de sincronización en segundo plano: ${n} min.`,
    toStart: "Ir al inicio",
    toConnect: "Abrir Conectar",
    connect: "Conectar",
    waitingBrowser: "Esperando al navegador",
    syncing: "Sincronizando",
    connected: "Conectado",
    itemsIn: (n: number) => `${n} elementos incorporados`,
    notAvailable: "Aún no disponible",
    stillSyncing: "Sigue sincronizando",
    stillSyncingBody: (source: string) =>
      `Dejamos de comprobar tras cinco minutos. ${source} puede seguir sincronizándose en segundo plano. Puedes continuar.`,
    productLinks: "Comparte esto con tu equipo",
    signInLink: "Enlace de inicio de sesión",
    downloadLink: "Enlace de descarga",
  },
);

type Texts = (typeof texts)["en"];

function ConnectCardView({ tenantId, card, t }: { tenantId: string; card: SourceCard; t: Texts }) {
  const c = useTexts(common);
  const failureTexts = useTexts(syncFailureTexts);
  const sources = useMemo(() => (card === "google" ? ["gmail", "calendar", "drive"] : SOURCE_CARDS[card]), [card]);
  const { state, connect } = useConnectCard(tenantId, sources, failureTexts);
  const label = { google: t.google, notion: t.notion, github: t.github }[card];
  return (
    <div className="connect-card">
      <strong>{label}</strong>
      {state.step === "idle" && <Button onClick={() => void connect()}>{t.connect}</Button>}
      {(state.step === "starting" || state.step === "signing-in") && <span role="status">{t.waitingBrowser}</span>}
      {state.step === "syncing" && <span role="status">{t.syncing}</span>}
      {state.step === "connected" && (
        <span role="status">
          {t.connected}
          {state.items > 0 && ` · ${t.itemsIn(state.items)}`}
        </span>
      )}
      {state.step === "unavailable" && <span className="muted">{t.notAvailable}</span>}
      {state.step === "still-syncing" && (
        <span role="status">
          <strong>{t.stillSyncing}</strong> {t.stillSyncingBody(label)}
        </span>
      )}
      {state.step === "failed" && (
        <span role="alert">
          {state.text} {state.retry && <Button onClick={() => void connect()}>{c.tryAgain}</Button>}
        </span>
      )}
    </div>
  );
}

function CopyRow({ label, value }: { label: string; value: string }) {
  const c = useTexts(common);
  const [copied, setCopied] = useState(false);
  if (!value) return null;
  return (
    <div className="field">
      <label>{label}</label>
      <div className="row">
        <input readOnly value={value} />
        <Button onClick={() => void navigator.clipboard?.writeText(value).then(() => setCopied(true)).catch(() => {})}>
          {copied ? c.copied : c.copy}
        </Button>
      </div>
    </div>
  );
}

/** The founding administrator's wizard. */
export default function TeamAdminPage() {
  const t = useTexts(texts);
  const c = useTexts(common);
  const [step, setStep] = useState<AdminStep>("workspace");
  const [completed, setCompleted] = useState<ReadonlySet<AdminStep>>(new Set());
  const [name, setName] = useState("");
  const [address, setAddress] = useState("");
  const [addressEdited, setAddressEdited] = useState(false);
  const [logo, setLogo] = useState<string | null>(null);
  const [darkLogo, setDarkLogo] = useState<string | null>(null);
  const [processingLogo, setProcessingLogo] = useState(false);
  const [cards, setCards] = useState<SourceCard[]>([]);
  const [rows, setRows] = useState<InviteRow[]>([{ email: "", role: "admin" }]);
  const [overrides, setOverrides] = useState<Record<string, ConnectorPermission>>({});
  const [retention, setRetention] = useState<number>(365);
  const [hosted, setHosted] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [created, setCreated] = useState<SetupResponse | null>(null);

  const effectiveAddress = addressEdited ? address : addressFromName(name);
  const sources = runtimeSources(cards);
  const permissions = sources.map((s) => overrides[s] ?? defaultPermission(s));
  const ready: Record<AdminStep, boolean> = {
    workspace: workspaceReady(name, effectiveAddress),
    sources: true,
    members: membersReady(rows),
    permissions: true,
    settings: retention >= 365,
  };
  // Sources are done only once one was chosen; moving on without one leaves them to do later.
  const done = doneSteps(completed, { ...ready, sources: cards.length > 0 });
  const index = ADMIN_STEPS.indexOf(step);

  const pickLogo = (set: (v: string | null) => void) => async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    if (!file) return set(null);
    setProcessingLogo(true);
    try {
      set(await readAsDataUrl(file));
    } catch {
      set(null);
    } finally {
      setProcessingLogo(false);
    }
  };

  const setPermission = (source: string, change: Partial<ConnectorPermission>) =>
    setOverrides({ ...overrides, [source]: { ...(overrides[source] ?? defaultPermission(source)), ...change } });

  const complete = async () => {
    if (processingLogo || saving || created) return;
    setSaving(true);
    setError(null);
    try {
      const active = await backend.authActiveTenant().catch(() => null);
      const adminScopeId = active?.status === "ok" ? active.data : null;
      if (!adminScopeId) {
        setError(t.needsSignIn);
        return;
      }
      const input = buildSetupRequest({
        name,
        address: effectiveAddress,
        invites: rows,
        permissions,
        retentionDays: retention,
        hostedInference: hosted,
        logo,
        darkLogo,
      });
      const answer = await call<SetupResponse>("team_admin_complete_setup", { input, adminScopeId });
      if (answer.status === "error") {
        setError(answer.error);
        track("team_admin_onboarding_runtime_error");
        return;
      }
      setCreated(answer.data);
      track("team_admin_onboarding_completed", { member_count: answer.data.member_count, connectors: answer.data.connectors_configured.length });
    } catch (e) {
      setError(errorText(e));
      track("team_admin_onboarding_runtime_error");
    } finally {
      setSaving(false);
    }
  };

  if (created) {
    return (
      <OnboardingFrame wide>
        <h1>{t.created}</h1>
        <p>{t.createdBody(created.sync_window_minutes)}</p>
        <div className="row">
          <a className="btn btn-primary" href="/">
            {t.toStart}
          </a>
          <a className="btn btn-secondary" href="/connect/">
            {t.toConnect}
          </a>
        </div>
        <div className="stack">
          {cards.map((card) => (
            <ConnectCardView key={card} tenantId={created.tenant_id} card={card} t={t} />
          ))}
        </div>
        <WorkspaceMarkCard tenantId={created.tenant_id} logo={logo} darkLogo={darkLogo} />
        {(links.productSignIn || links.download) && (
          <section className="card">
            <h2 className="card-title">{t.productLinks}</h2>
            <CopyRow label={t.signInLink} value={links.productSignIn} />
            <CopyRow label={t.downloadLink} value={links.download} />
          </section>
        )}
      </OnboardingFrame>
    );
  }

  const labels: Record<AdminStep, [string, string]> = {
    workspace: [t.stepWorkspace, t.hintWorkspace],
    sources: [t.stepSources, t.hintSources],
    members: [t.stepMembers, t.hintMembers],
    permissions: [t.stepPermissions, t.hintPermissions],
    settings: [t.stepSettings, t.hintSettings],
  };
  const roleNames: Record<Role, string> = { admin: t.roleAdmin, member: t.roleMember, viewer: t.roleViewer };

  return (
    <OnboardingFrame wide>
      <h1>{t.title}</h1>
      <div className="wizard">
        <ol className="wizard-rail">
          {ADMIN_STEPS.map((s) => (
            <li key={s} aria-current={s === step ? "step" : undefined} className={done[s] && s !== step ? "done" : undefined}>
              <button type="button" className="link-button" onClick={() => setStep(s)}>
                <span className="wizard-rail-name">
                  <strong>{labels[s][0]}</strong>
                  {done[s] ? (
                    <>
                      <CircleCheck className="wizard-rail-check" size={16} aria-hidden="true" />{" "}
                      <span className="visually-hidden">{t.stepDone}</span>
                    </>
                  ) : null}
                </span>
                <span className="muted">{labels[s][1]}</span>
              </button>
            </li>
          ))}
        </ol>
        <section className="wizard-body">
          {step === "workspace" && (
            <div className="stack">
              <div className="field">
                <label htmlFor="admin-name">{t.companyName}</label>
                <input id="admin-name" value={name} onChange={(e) => setName(e.target.value)} />
              </div>
              <div className="field">
                <label htmlFor="admin-address">{t.address}</label>
                <input
                  id="admin-address"
                  value={effectiveAddress}
                  onChange={(e) => {
                    setAddressEdited(true);
                    setAddress(e.target.value);
                  }}
                />
                <p className="field-hint">{t.addressHint}</p>
              </div>
              <LogoFields
                id="admin-logo"
                lightLabel={t.logoLight}
                darkLabel={t.logoDark}
                onLight={(e) => void pickLogo(setLogo)(e)}
                onDark={(e) => void pickLogo(setDarkLogo)(e)}
              />
            </div>
          )}
          {step === "sources" && (
            <div className="choice-grid">
              {(["google", "notion", "github"] as const).map((card) => {
                const chosen = cards.includes(card);
                return (
                  <button
                    key={card}
                    type="button"
                    className={`choice-card${chosen ? " chosen" : ""}`}
                    aria-pressed={chosen}
                    onClick={() => setCards(chosen ? cards.filter((x) => x !== card) : [...cards, card])}
                  >
                    <strong>{{ google: t.google, notion: t.notion, github: t.github }[card]}</strong>
                    <span className="muted">{{ google: t.googleBody, notion: t.notionBody, github: t.githubBody }[card]}</span>
                  </button>
                );
              })}
            </div>
          )}
          {step === "members" && (
            <div className="stack">
              {rows.map((row, i) => {
                const invalid = row.email.trim() !== "" && !isValidInviteEmail(row.email);
                return (
                  <div key={i} className="row invite-row">
                    <input
                      aria-label={t.email}
                      type="email"
                      value={row.email}
                      aria-invalid={invalid || undefined}
                      onChange={(e) => setRows(rows.map((r, j) => (j === i ? { ...r, email: e.target.value } : r)))}
                    />
                    <select
                      aria-label={t.role}
                      value={row.role}
                      onChange={(e) => setRows(rows.map((r, j) => (j === i ? { ...r, role: e.target.value as Role } : r)))}
                    >
                      {(["admin", "member", "viewer"] as const).map((r) => (
                        <option key={r} value={r}>
                          {roleNames[r]}
                        </option>
                      ))}
                    </select>
                    {rows.length > 1 && (
                      <Button kind="ghost" onClick={() => setRows(rows.filter((_, j) => j !== i))}>
                        {t.removeRow}
                      </Button>
                    )}
                    {invalid && <p className="field-error">{t.invalidEmail}</p>}
                  </div>
                );
              })}
              <Button onClick={() => setRows([...rows, { email: "", role: "member" }])}>{t.addRow}</Button>
            </div>
          )}
          {step === "permissions" && (
            <div className="stack">
              {sources.length === 0 && <p className="muted">{t.noSources}</p>}
              {permissions.map((p) => (
                <fieldset key={p.source} className="card">
                  <legend>{p.source}</legend>
                  <label className="choice">
                    <input
                      type="checkbox"
                      checked={p.company_layer_enabled}
                      onChange={(e) => setPermission(p.source, { company_layer_enabled: e.target.checked })}
                    />{" "}
                    {t.companyLayer}
                  </label>
                  <label className="choice">
                    <input
                      type="checkbox"
                      checked={p.personal_layer_enabled}
                      onChange={(e) => setPermission(p.source, { personal_layer_enabled: e.target.checked })}
                    />{" "}
                    {t.personalLayer}
                  </label>
                  <label>
                    {t.allowed}
                    <textarea
                      defaultValue={p.allowed_scopes.join("\n")}
                      onChange={(e) => setPermission(p.source, { allowed_scopes: parseList(e.target.value) })}
                    />
                  </label>
                  <label>
                    {t.blocked}
                    <textarea
                      defaultValue={p.blocked_scopes.join("\n")}
                      onChange={(e) => setPermission(p.source, { blocked_scopes: parseList(e.target.value) })}
                    />
                  </label>
                  <label>
                    {t.notes}
                    <input value={p.admin_notes} onChange={(e) => setPermission(p.source, { admin_notes: e.target.value })} />
                  </label>
                </fieldset>
              ))}
            </div>
          )}
          {step === "settings" && (
            <div className="stack">
              <div className="field">
                <label htmlFor="admin-retention">{t.retention}</label>
                <select id="admin-retention" value={retention} onChange={(e) => setRetention(Number(e.target.value))}>
                  {RETENTION_OPTIONS.map((days) => (
                    <option key={days} value={days}>
                      {t.years({ 365: 1, 730: 2, 2555: 7 }[days])}
                    </option>
                  ))}
                </select>
              </div>
              <label className="choice">
                <input type="checkbox" checked={hosted} onChange={(e) => setHosted(e.target.checked)} /> {t.hostedInference}
              </label>
              <p className="field-hint">{t.hostedInferenceHint}</p>
              <p>{t.summary(name.trim(), effectiveAddress, rows.length, permissions.length)}</p>
              {error && <Banner title={error} tone="alert" />}
              <Button kind="primary" busy={saving} disabled={!ADMIN_STEPS.every((s) => ready[s]) || processingLogo} onClick={() => void complete()}>
                {saving ? t.completing : t.complete}
              </Button>
            </div>
          )}
          <div className="row">
            {index > 0 && (
              <Button kind="ghost" onClick={() => setStep(ADMIN_STEPS[index - 1])}>
                {c.back}
              </Button>
            )}
            {index < ADMIN_STEPS.length - 1 && (
              <Button
                kind="primary"
                disabled={!ready[step]}
                onClick={() => {
                  setCompleted(new Set(completed).add(step));
                  setStep(ADMIN_STEPS[index + 1]);
                }}
              >
                {c.continue}
              </Button>
            )}
          </div>
        </section>
      </div>
    </OnboardingFrame>
  );
}
