import { CircleCheck } from "lucide-react";
import { useState, type ChangeEvent } from "react";
import { LogoFields, readAsDataUrl } from "../components/LogoFields";
import { Banner, Button, OnboardingFrame } from "../components/ui";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { backend } from "../lib/backend";
import { call, errorText } from "../lib/ipc";
import { ADMIN_STEPS, RETENTION_OPTIONS, addressFromName, buildSetupRequest, defaultPermission, doneSteps, isValidInviteEmail, membersReady, parseList, runtimeSources, workspaceReady, type AdminStep, type ConnectorPermission, type InviteRow, type Role, type SetupResponse, type SourceCard } from "./team-admin-model";
import { WorkspaceCreated } from "./WorkspaceCreated";
import { texts } from "./team-admin-texts";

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
  // Sources are done as soon as one is chosen, Continue or not; moving on without one leaves them to do.
  const done = { ...doneSteps(completed, ready), sources: cards.length > 0 };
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

  if (created) return <WorkspaceCreated created={created} cards={cards} logo={logo} darkLogo={darkLogo} />;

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
