import { Trash2 } from "lucide-react";
import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { Button, Card, ErrorMessage, PageFrame, Skeleton, useConfirm } from "../components/ui";
import { inDesktopShell } from "../bridge";
import { Select } from "../components/ui/Select";
import { common } from "../i18n/common";
import { defineTexts, LOCALE_PREFERENCES, useLocale, useTexts, type LocalePreference } from "../i18n/locale";
import { THEME_PREFERENCES, useTheme, type ThemePreference } from "../i18n/theme";
import { analytics } from "../lib/analytics";
import { backend } from "../lib/backend";
import { broadcast, BroadcastEvents } from "../lib/events";
import { call, errorText } from "../lib/ipc";
import { StorageKeys, readStored, writeStored } from "../lib/storage";
import { settleBare, useLoad } from "../lib/use-load";
import { useOverlays } from "../shell/overlays";
import { useScope } from "../shell/scope";
import { MASTER_SCOPE_ID, PRIVATE_PLACEHOLDER_ID, scopeDisplayName } from "../shell/scope-model";
import { PersonalDisable, usePersonalParent } from "./settings/PersonalDisable";
import { pageTexts } from "./page-texts";
import { LoadView } from "./parts";
import { ModelRoutingSection } from "./routing";
import { ApiKeysSection } from "./connect/ApiKeys";
import { PresetsSection } from "./settings/Presets";
import { BrainIndexSection } from "./settings/BrainIndex";
import { AgentsSection } from "./settings/Agents";
import { TeammateToolsSection } from "./settings/TeammateTools";
import { WhatsAppSettingsSection } from "./settings/WhatsApp";
import { SettingsToolServersSection } from "./settings/ToolServers";
import { RecoverySection } from "./settings/Recovery";
import { ActivityLogCard } from "./settings/ActivityLogCard";
import { VaultMachinerySection } from "./settings/VaultMachinery";
import { SECTION_ORDER, SettingsPart, sectionId, type SectionKey } from "./settings/Sections";
import { sectionTexts } from "./settings/sections-texts";
import { SectionPanes } from "../components/ui/SectionPanes";
import { PersonalNotesFolderSection } from "./settings/NotesFolder";
import { JournalSyncSection } from "./settings/JournalSync";
import { TeamSection } from "./settings/TeamAdmin";
import { FootprintSection } from "./settings/Footprint";
import { LiveUpdatesSection } from "./settings/LiveUpdates";
import { useFormatDateTime } from "../lib/format";
import { FailureText } from "../components/FailureText";
import { UsageSyncFailure } from "./settings/UsageSyncFailure";

export const DISPLAY_NAME_MAX = 60;

/** The display name as stored: trimmed, at most 60 characters. */
export function cleanDisplayName(raw: string): string {
  return raw.trim().slice(0, DISPLAY_NAME_MAX);
}

export const texts = defineTexts(
  {
    language: "Language",
    languageSystem: "Same as the system",
    languageNextStart:
      "The pages, their menu and the window's questions speak it now; the folder chooser's own places and columns follow the next time Velmoria Studio starts.",
    theme: "Theme",
    themeSystem: "Same as the system",
    themeLight: "Light",
    themeDark: "Dark",
    displayName: "Your name",
    displayNameHint: "Shown in greetings. At most 60 characters.",
    saved: "Saved.",
    notSaved: "This could not be saved on this device.",
    workspaces: "Workspaces",
    addWorkspace: "Add workspace",
    typeCompany: "Company",
    typePersonal: "Private",
    typePractice: "Writing practice",
    active: "Current",
    switchTo: "Switch",
    remove: "Remove",
    removeConfirm: (name: string) => `Remove ${name} from this device?`,
    privacy: "Privacy",
    productAnalytics: "Share anonymous product analytics",
    productAnalyticsHint: "Counts of what screens and buttons are used, never your content.",
    usageInsights: "Usage insights",
    usageInsightsOn: "Usage insights are on.",
    usageInsightsOff: "Usage insights are off.",
    turnOn: "Turn on",
    turnOff: "Turn off",
    syncNow: "Sync now",
    pending: (n: number) => `${n} waiting to sync`,
    lastSynced: (at: string) => `Last synced ${at}`,
    appLog: "Application log",
    appLogNone: "This computer has no application data folder, so there is no log.",
    reveal: "Show in folder",
    diagnostics: "Diagnostics",
    diagnosticsBody: (hangs: number, crashes: number) => `${hangs} freeze reports and ${crashes} crash reports are saved on this device.`,
  },
  {
    language: "Idioma",
    languageSystem: "El del sistema",
    languageNextStart:
      "Las páginas, su menú y las preguntas de la ventana ya lo hablan; los lugares y las columnas propios del selector de carpetas lo siguen la próxima vez que se abra Velmoria Studio.",
    theme: "Tema",
    themeSystem: "El del sistema",
    themeLight: "Claro",
    themeDark: "Oscuro",
    displayName: "Tu nombre",
    displayNameHint: "Se usa en los saludos. Como máximo 60 caracteres.",
    saved: "Guardado.",
    notSaved: "No se pudo guardar en este dispositivo.",
    workspaces: "Espacios",
    addWorkspace: "Añadir espacio",
    typeCompany: "Empresa",
    typePersonal: "Privado",
    typePractice: "Práctica de escritura",
    active: "Actual",
    switchTo: "Cambiar",
    remove: "Quitar",
    removeConfirm: (name: string) => `¿Quitar ${name} de este dispositivo?`,
    privacy: "Privacidad",
    productAnalytics: "Compartir analíticas anónimas del producto",
    productAnalyticsHint: "Recuentos de qué pantallas y botones se usan, nunca tu contenido.",
    usageInsights: "Estadísticas de uso",
    usageInsightsOn: "Las estadísticas de uso están activadas.",
    usageInsightsOff: "Las estadísticas de uso están desactivadas.",
    turnOn: "Activar",
    turnOff: "Desactivar",
    syncNow: "Sincronizar ahora",
    pending: (n: number) => `${n} pendientes de sincronizar`,
    lastSynced: (at: string) => `Última sincronización: ${at}`,
    appLog: "Registro de la aplicación",
    appLogNone: "Este equipo no tiene carpeta de datos de la aplicación, así que no hay registro.",
    reveal: "Mostrar en la carpeta",
    diagnostics: "Diagnóstico",
    diagnosticsBody: (hangs: number, crashes: number) =>
      `Hay ${hangs} informes de bloqueo y ${crashes} informes de cierre guardados en este dispositivo.`,
  },
);

type Texts = (typeof texts)["en"];

export function LanguageAndTheme({ t }: { t: Texts }) {
  const locale = useLocale();
  const theme = useTheme();
  const languageNames: Record<LocalePreference, string> = { system: t.languageSystem, en: "English", es: "Español" };
  // What the window's toolkit reads only as it starts follows a change at the next start; said once one is made.
  const [languageChanged, setLanguageChanged] = useState(false);
  const themeNames: Record<ThemePreference, string> = { system: t.themeSystem, light: t.themeLight, dark: t.themeDark };
  return (
    <Card>
      <div className="field">
        <label htmlFor="settings-language">{t.language}</label>
        <select
          id="settings-language"
          value={locale.preference}
          onChange={(e) => {
            locale.setPreference(e.target.value as LocalePreference);
            setLanguageChanged(true);
          }}
        >
          {LOCALE_PREFERENCES.map((p) => (
            <option key={p} value={p}>
              {languageNames[p]}
            </option>
          ))}
        </select>
        {languageChanged && inDesktopShell() ? (
          <p className="hint" role="status">
            {t.languageNextStart}
          </p>
        ) : null}
      </div>
      <div className="field">
        <label htmlFor="settings-theme">{t.theme}</label>
        {/* The language stays a native select: browser flows switch it with selectOption. */}
        <Select
          id="settings-theme"
          value={theme.preference}
          onValueChange={(value) => theme.setPreference(value as ThemePreference)}
          options={THEME_PREFERENCES.map((p) => ({ value: p, label: themeNames[p] }))}
        />
      </div>
    </Card>
  );
}

function DisplayName({ t }: { t: Texts }) {
  const c = useTexts(common);
  const [name, setName] = useState("");
  const [outcome, setOutcome] = useState<"saved" | "failed" | null>(null);
  useEffect(() => setName(readStored(StorageKeys.displayName, "", (v): v is string => typeof v === "string")), []);
  const save = (e: FormEvent) => {
    e.preventDefault();
    const clean = cleanDisplayName(name);
    const ok = writeStored(StorageKeys.displayName, clean);
    setName(clean);
    setOutcome(ok ? "saved" : "failed");
    if (ok) broadcast(BroadcastEvents.displayNameChanged);
  };
  return (
    <Card>
      <form className="field" onSubmit={save}>
        <label htmlFor="settings-name">{t.displayName}</label>
        <div className="row">
          <input
            id="settings-name"
            value={name}
            maxLength={DISPLAY_NAME_MAX + 20}
            onChange={(e) => {
              setName(e.target.value);
              setOutcome(null);
            }}
          />
          <Button type="submit">{c.save}</Button>
        </div>
        <p className="field-hint">{t.displayNameHint}</p>
        {outcome && <p role="status">{outcome === "saved" ? t.saved : t.notSaved}</p>}
      </form>
    </Card>
  );
}

function Workspaces({ t }: { t: Texts }) {
  const { scopes, current, setCurrent, refreshScopes, scopesStatus, unlockedPersonalScopeId, lockPersonal } = useScope();
  const { setAddWorkspaceOpen } = useOverlays();
  const { language } = useLocale();
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const real = scopes.filter((s) => s.id !== MASTER_SCOPE_ID && s.id !== PRIVATE_PLACEHOLDER_ID);
  // The member's personal workspace, turned off through the company workspace it belongs to.
  const personalChild = real.find((s) => s.type === "personal")?.id ?? null;
  const parent = usePersonalParent(scopes, personalChild);
  const confirm = useConfirm();
  const disabled = async (id: string, text: string) => {
    setNotice(text);
    // Off the workspace before its lock, so no lock screen covers this page meanwhile.
    if (current?.id === id && parent) await setCurrent(parent.id);
    if (unlockedPersonalScopeId === id) lockPersonal("personal_disabled");
    await refreshScopes();
  };
  const remove = async (id: string, name: string) => {
    if (!(await confirm.ask({ title: t.removeConfirm(name), action: t.remove }))) return;
    setError(null);
    const answer = await call<null>("tenant_remove", { tenantId: id }).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    if (answer.status === "error") setError(answer.error);
    await refreshScopes();
  };
  return (
    <Card title={t.workspaces}>
      {scopesStatus === "loading" ? (
        <Skeleton lines={2} />
      ) : (
        <ul className="list">
          {real.map((s) => (
            <li key={s.id} className="list-row">
              <span>
                <strong>{scopeDisplayName(s, language)}</strong> <span className="muted">{{ company: t.typeCompany, personal: t.typePersonal, practice: t.typePractice, master: "" }[s.type]}</span>
              </span>
              <span className="row">
                {current?.id === s.id ? (
                  <span className="badge">{t.active}</span>
                ) : (
                  <Button onClick={() => void setCurrent(s.id)}>{t.switchTo}</Button>
                )}
                {s.type !== "personal" && (
                  <Button icon={<Trash2 size={16} aria-hidden="true" />} kind="ghost" onClick={() => void remove(s.id, s.name)}>
                    {t.remove}
                  </Button>
                )}
                {s.id === personalChild && parent && (
                  <PersonalDisable parentTenantId={parent.id} name={scopeDisplayName(s, language)} onDisabled={(text) => void disabled(s.id, text)} />
                )}
              </span>
            </li>
          ))}
        </ul>
      )}
      {error && <p className="field-error" role="alert"><FailureText text={error} /></p>}
      {notice && <p role="status">{notice}</p>}
      <Button onClick={() => setAddWorkspaceOpen(true)}>+ {t.addWorkspace}</Button>
      {confirm.dialog}
    </Card>
  );
}

interface TelemetryStatus {
  enabled: boolean;
  pending: number;
  last_synced_rowid: number | null;
  last_synced_at: string | null;
  last_error: string | null;
}

export function Privacy({ t }: { t: Texts }) {
  const formatDateTime = useFormatDateTime();
  const c = useTexts(common);
  const [optedOut, setOptedOut] = useState(analytics.isOptedOut());
  const [persistFailed, setPersistFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const status = useLoad(() => call<TelemetryStatus>("telemetry_status"), [attempt]);
  const [override, setOverride] = useState<TelemetryStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const act = async (cmd: "telemetry_enable" | "telemetry_disable" | "telemetry_sync_now") => {
    setBusy(true);
    setActionError(null);
    const answer = await call<TelemetryStatus>(cmd).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    setBusy(false);
    if (answer.status === "ok") setOverride(answer.data);
    else setActionError(answer.error);
  };
  return (
    <Card title={t.privacy}>
      <label className="choice">
        <input
          type="checkbox"
          checked={!optedOut}
          onChange={(e) => {
            const persisted = analytics.setOptedOut(!e.target.checked);
            setPersistFailed(!persisted);
            setOptedOut(analytics.isOptedOut());
          }}
        />{" "}
        {t.productAnalytics}
      </label>
      <p className="field-hint">{t.productAnalyticsHint}</p>
      {persistFailed && <p className="field-error">{t.notSaved}</p>}
      <div className="card-part">
        <h3>{t.usageInsights}</h3>
        <LoadView load={{ ...status, retry: () => setAttempt((n) => n + 1) }}>
          {(data) => {
            const s = override ?? data;
            return (
              <div className="stack">
                <p>
                  {s.enabled ? t.usageInsightsOn : t.usageInsightsOff} {s.enabled && t.pending(s.pending)}{" "}
                  {s.last_synced_at && t.lastSynced(formatDateTime(s.last_synced_at))}
                </p>
                {s.last_error && <UsageSyncFailure text={s.last_error} />}
                <div className="row">
                  <Button busy={busy} onClick={() => void act(s.enabled ? "telemetry_disable" : "telemetry_enable")}>
                    {s.enabled ? t.turnOff : t.turnOn}
                  </Button>
                  {s.enabled && (
                    <Button busy={busy} onClick={() => void act("telemetry_sync_now")}>
                      {t.syncNow}
                    </Button>
                  )}
                </div>
              </div>
            );
          }}
        </LoadView>
        {actionError && <ErrorMessage text={actionError} retryLabel={c.tryAgain} />}
      </div>
    </Card>
  );
}

function AppLog({ t }: { t: Texts }) {
  const c = useTexts(common);
  const path = useLoad(() => settleBare(() => backend.appLogPath()), []);
  const [error, setError] = useState<string | null>(null);
  return (
    <Card title={t.appLog}>
      <LoadView load={path}>
        {(p) =>
          p ? (
            <div className="row">
              <code className="path">{p}</code>
              <Button
                onClick={() =>
                  void backend
                    .appLogReveal()
                    .then((a) => setError(a.status === "error" ? a.error : null))
                    .catch((e) => setError(errorText(e)))
                }
              >
                {t.reveal}
              </Button>
            </div>
          ) : (
            <p className="muted">{t.appLogNone}</p>
          )
        }
      </LoadView>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </Card>
  );
}

function Diagnostics({ t }: { t: Texts }) {
  const inbox = useLoad(() => backend.diagnosticsInbox(), []);
  return (
    <section id="settings-diagnostics">
      <Card title={t.diagnostics}>
        <LoadView load={inbox}>{(data) => <p>{t.diagnosticsBody(data.hang_count, data.crash_count)}</p>}</LoadView>
      </Card>
    </section>
  );
}

export default function SettingsPage() {
  const p = useTexts(pageTexts);
  const t = useTexts(texts);
  const sections = useTexts(sectionTexts);
  // What each part holds, in page order.
  const content: Record<SectionKey, ReactNode> = {
    you: (
      <>
        <LanguageAndTheme t={t} />
        <DisplayName t={t} />
        <Privacy t={t} />
      </>
    ),
    workspaces: (
      <>
        <Workspaces t={t} />
        <TeamSection />
        <RecoverySection />
      </>
    ),
    models: (
      <>
        <ModelRoutingSection />
        <PresetsSection />
        <ApiKeysSection idPrefix="settings-api-keys" />
        <AgentsSection />
        <TeammateToolsSection />
      </>
    ),
    tools: (
      <>
        <SettingsToolServersSection />
        <WhatsAppSettingsSection />
      </>
    ),
    brain: (
      <>
        <BrainIndexSection />
        <PersonalNotesFolderSection />
        <JournalSyncSection />
        <VaultMachinerySection />
      </>
    ),
    computer: (
      <>
        <FootprintSection />
        <LiveUpdatesSection />
        <ActivityLogCard />
        <AppLog t={t} />
        <Diagnostics t={t} />
      </>
    ),
  };
  return (
    <PageFrame title={p.settings}>
      <SectionPanes
        label={sections.index}
        parts={SECTION_ORDER.map((part) => ({ key: part, title: sections[part], anchor: sectionId(part), content: <SettingsPart part={part}>{content[part]}</SettingsPart> }))}
      />
    </PageFrame>
  );
}
