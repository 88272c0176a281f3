import { useEffect, useState } from "react";
import { Button, ErrorMessage, OnboardingFrame, Skeleton } from "../components/ui";
import { common } from "../i18n/common";
import { defineTexts, useTexts } from "../i18n/locale";
import { commands } from "../generated/commands";
import { call, errorText } from "../lib/ipc";
import { useModelLabels } from "../lib/labels/models";
import { useRouteLabels } from "../lib/labels/routes";
import { DetectedPrograms } from "../pages/routing";
import { links } from "../lib/settings";
import { openInBrowser } from "./browser";
import { useFormatDateTime } from "../lib/format";
import {
  buildRouterConfig,
  defaultChoice,
  isSaved,
  type ChoiceMode,
  type ClaudeCliStatus,
  type RouterConfig,
  type RouterPresets,
} from "./router-model";

export const texts = defineTexts(
  {
    title: "Set up your model router",
    configured: (n: number, at: string) => `Router configured. ${n} ${n === 1 ? "category" : "categories"} set, last updated ${at}.`,
    detected: "Programs on this computer",
    primary: "Primary",
    fallback: "Fallback",
    skip: "skip this category",
    moreOptions: "More options",
    noneTitle: "No AI program found",
    noneBody: "The Claude Max route needs the Claude Code program on this computer.",
    openDocs: "Open Claude Code setup docs",
    checkAgain: "I installed it, check again",
    apiKeysBody: "Prefer API keys? Add them on Connect.",
    toConnect: "Open Connect",
    save: "Save router setup",
    saved: "Saved. Your routing is live.",
    toStart: "Go to the start",
  },
  {
    title: "Configura tu enrutador de modelos",
    configured: (n: number, at: string) =>
      `Enrutador configurado. ${n} ${n === 1 ? "categoría definida" : "categorías definidas"}, última actualización ${at}.`,
    detected: "Programas en este equipo",
    primary: "Principal",
    fallback: "Alternativa",
    skip: "Omitir esta categoría",
    moreOptions: "Más opciones",
    noneTitle: "No se encontró ningún programa de IA",
    noneBody: "La ruta de Claude Max necesita el programa Claude Code en este equipo.",
    openDocs: "Abrir la guía de instalación de Claude Code",
    checkAgain: "Ya lo instalé, comprobar de nuevo",
    apiKeysBody: "¿Prefieres claves de API? Añádelas en Conectar.",
    toConnect: "Abrir Conectar",
    save: "Guardar la configuración del enrutador",
    saved: "Guardado. Tu enrutamiento ya está activo.",
    toStart: "Ir al inicio",
  },
);

type Loaded =
  | { step: "loading" }
  | { step: "configured"; config: RouterConfig }
  | { step: "choose"; presets: RouterPresets; claude: ClaudeCliStatus }
  | { step: "error"; text: string };

/** First-launch set-up of which route serves each kind of model call. */
export default function RouterSetupPage() {
  const t = useTexts(texts);
  const formatDateTime = useFormatDateTime();
  const c = useTexts(common);
  const r = useRouteLabels();
  const m = useModelLabels();
  const [loaded, setLoaded] = useState<Loaded>({ step: "loading" });
  const [choices, setChoices] = useState<Record<string, ChoiceMode>>({});
  const [more, setMore] = useState<Record<string, boolean>>({});
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let live = true;
    void (async () => {
      setLoaded({ step: "loading" });
      const config = await commands.routerConfigGet().catch((e) => ({ status: "error" as const, error: errorText(e) }));
      if (!live) return;
      if (config.status === "ok" && isSaved(config.data)) {
        setLoaded({ step: "configured", config: config.data });
        return;
      }
      const [presets, claude] = await Promise.all([
        commands.detectClis().catch((e) => ({ status: "error" as const, error: errorText(e) })),
        call<ClaudeCliStatus>("claude_cli_status").catch(() => null),
      ]);
      if (!live) return;
      if (presets.status === "error") {
        setLoaded({ step: "error", text: presets.error });
        return;
      }
      // A failed program check counts as not installed, with the install page as its link.
      const status: ClaudeCliStatus =
        claude?.status === "ok" ? claude.data : { installed: false, install_url: links.claudeCodeInstall };
      setChoices(Object.fromEntries(presets.data.presets.map((p) => [p.category, defaultChoice(p)])));
      setLoaded({ step: "choose", presets: presets.data, claude: status });
    })();
    return () => {
      live = false;
    };
  }, [attempt]);

  const save = async () => {
    setSaving(true);
    setSaveError(null);
    const answer = await commands.routerConfigSet(buildRouterConfig(choices, new Date())).catch((e) => ({
      status: "error" as const,
      error: errorText(e),
    }));
    setSaving(false);
    if (answer.status === "ok") setSaved(true);
    else setSaveError(answer.error);
  };

  return (
    <OnboardingFrame wide>
      <h1>{t.title}</h1>
      {loaded.step === "loading" && <Skeleton lines={4} label={c.loading} />}
      {loaded.step === "error" && <ErrorMessage text={loaded.text} onRetry={() => setAttempt((n) => n + 1)} retryLabel={c.tryAgain} />}
      {loaded.step === "configured" && (
        <p role="status">
          {t.configured(Object.keys(loaded.config.provider_choices).length, loaded.config.updated_utc ? formatDateTime(loaded.config.updated_utc) : "")}
        </p>
      )}
      {loaded.step === "choose" && !saved && (
        <div className="stack">
          {loaded.presets.detected.length > 0 ? (
            <section>
              <h2>{t.detected}</h2>
              <DetectedPrograms detected={loaded.presets.detected} />
            </section>
          ) : (
            <section className="card">
              <h2 className="card-title">{t.noneTitle}</h2>
              <p>{t.noneBody}</p>
              <div className="row">
                <Button onClick={() => void openInBrowser(loaded.claude.install_url || links.claudeCodeInstall)}>{t.openDocs}</Button>
                <Button
                  onClick={() =>
                    void call("refresh_cli_status")
                      .catch(() => null)
                      .then(() => setAttempt((n) => n + 1))
                  }
                >
                  {t.checkAgain}
                </Button>
              </div>
              <p>
                {t.apiKeysBody} <a href="/connect/">{t.toConnect}</a>
              </p>
            </section>
          )}
          {loaded.presets.presets.map((preset) => {
            const first = defaultChoice(preset);
            const options: ChoiceMode[] = ["primary", "fallback", "disabled"];
            const available = (mode: ChoiceMode) =>
              mode === "disabled" || (mode === "primary" ? !!preset.primary : !!preset.fallback);
            const shown = more[preset.category] ? options : [first];
            return (
              <fieldset key={preset.category} className="card">
                <legend>{r.category(preset.category)}</legend>
                {shown.filter(available).map((mode) => (
                  <label key={mode} className="choice">
                    <input
                      type="radio"
                      name={`route-${preset.category}`}
                      checked={choices[preset.category] === mode}
                      onChange={() => setChoices({ ...choices, [preset.category]: mode })}
                    />{" "}
                    {mode === "primary" && preset.primary && `${t.primary}: ${m.provider(preset.primary.provider)} · ${m.model(preset.primary.model)} — ${r.reason(preset.primary.reason)}`}
                    {mode === "fallback" && preset.fallback && `${t.fallback}: ${m.provider(preset.fallback.provider)} · ${m.model(preset.fallback.model)}`}
                    {mode === "disabled" && t.skip}
                  </label>
                ))}
                {!more[preset.category] && options.filter(available).length > 1 && (
                  <button type="button" className="link-button" onClick={() => setMore({ ...more, [preset.category]: true })}>
                    {t.moreOptions}
                  </button>
                )}
              </fieldset>
            );
          })}
          {saveError && <ErrorMessage text={saveError} retryLabel={c.tryAgain} />}
          <Button kind="primary" busy={saving} onClick={() => void save()}>
            {t.save}
          </Button>
        </div>
      )}
      {saved && (
        <div className="stack" role="status">
          <p>{t.saved}</p>
          <a className="btn btn-primary" href="/">
            {t.toStart}
          </a>
        </div>
      )}
    </OnboardingFrame>
  );
}
