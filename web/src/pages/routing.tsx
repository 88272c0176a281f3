import { useState } from "react";
import { Button, Card, ErrorMessage } from "../components/ui";
import { commands, type DetectedCli, type RouterPresets } from "../generated/commands";
import { common } from "../i18n/common";
import { defineTexts, useTexts } from "../i18n/locale";
import { call, errorText } from "../lib/ipc";
import { useModelLabels } from "../lib/labels/models";
import { useRouteLabels } from "../lib/labels/routes";
import { useLoad } from "../lib/use-load";
import { CLI_NAMES, ENGINE_NAMES, moveEngine } from "../onboarding/router-model";
import { LoadView } from "./parts";

export const routingTexts = defineTexts(
  {
    notRunning: (binary: string) => `Not running. Start it with “${binary} serve”.`,
    running: "Running",
    outOfDate: (min: string) => `Out of date: needs ${min} or newer.`,
    noVersion: "version unknown",
    modelRouting: "Model routing",
    modelRoutingBody: "Which programs this computer has, and the route each kind of work takes.",
    detected: "Programs on this computer",
    noPrograms: "No AI program found on this computer.",
    presets: "Routes by kind of work",
    primary: "Primary",
    fallback: "Fallback",
    none: "none",
    checkAgain: "Check again",
    openSetup: "Change routing choices",
    engineOrder: "Your engine order",
    engineOrderBody: "When a task runs on your own subscriptions, the first engine is tried first.",
    moveUp: (name: string) => `Move ${name} up`,
    moveDown: (name: string) => `Move ${name} down`,
  },
  {
    notRunning: (binary: string) => `No está en marcha. Inícialo con «${binary} serve».`,
    running: "En marcha",
    outOfDate: (min: string) => `Desactualizado: necesita ${min} o posterior.`,
    noVersion: "versión desconocida",
    modelRouting: "Enrutamiento de modelos",
    modelRoutingBody: "Qué programas tiene este equipo y qué ruta sigue cada tipo de trabajo.",
    detected: "Programas en este equipo",
    noPrograms: "No se encontró ningún programa de IA en este equipo.",
    presets: "Rutas por tipo de trabajo",
    primary: "Principal",
    fallback: "Alternativa",
    none: "ninguna",
    checkAgain: "Comprobar de nuevo",
    openSetup: "Cambiar las opciones de enrutamiento",
    engineOrder: "Tu orden de motores",
    engineOrderBody: "Cuando una tarea usa tus propias suscripciones, se prueba primero el primer motor.",
    moveUp: (name: string) => `Subir ${name}`,
    moveDown: (name: string) => `Bajar ${name}`,
  },
);

/** The programs detection found: name, version, and what keeps one from working. */
export function DetectedPrograms({ detected }: { detected: DetectedCli[] }) {
  const t = useTexts(routingTexts);
  return (
    <ul className="list detected-programs">
      {detected.map((cli) => (
        <li key={cli.kind} className="list-row">
          <span>
            <strong>{CLI_NAMES[cli.kind] ?? cli.binary}</strong> {cli.version ?? t.noVersion}
          </span>
          <span className="muted">
            {cli.daemon_running === false && t.notRunning(cli.binary)}
            {cli.daemon_running === true && t.running}
            {cli.version_supported === false && cli.minimum_version && (
              <span className="field-error">{t.outOfDate(cli.minimum_version)}</span>
            )}
          </span>
        </li>
      ))}
    </ul>
  );
}

function PresetTable({ presets }: { presets: RouterPresets["presets"] }) {
  const t = useTexts(routingTexts);
  const r = useRouteLabels();
  const m = useModelLabels();
  return (
    <ul className="list">
      {presets.map((preset) => (
        <li key={preset.category} className="list-row">
          <strong>{r.category(preset.category)}</strong>
          <span className="muted">
            {t.primary}: {preset.primary ? `${m.provider(preset.primary.provider)} · ${m.model(preset.primary.model)}` : t.none} — {t.fallback}:{" "}
            {preset.fallback ? `${m.provider(preset.fallback.provider)} · ${m.model(preset.fallback.model)}` : t.none}
          </span>
        </li>
      ))}
    </ul>
  );
}

/** Settings' view of the router: the programs found, the seven presets, and a fresh look on request. */
export function ModelRoutingSection() {
  const t = useTexts(routingTexts);
  const load = useLoad(() => commands.detectClis(), []);
  return (
    <section id="settings-model-routing">
      <Card title={t.modelRouting}>
        <p className="muted">{t.modelRoutingBody}</p>
        <LoadView load={load}>
          {(presets) => (
            <>
              <div className="card-part">
                <h3>{t.detected}</h3>
                {presets.detected.length > 0 ? <DetectedPrograms detected={presets.detected} /> : <p>{t.noPrograms}</p>}
              </div>
              <div className="card-part">
                <h3>{t.presets}</h3>
                <PresetTable presets={presets.presets} />
              </div>
            </>
          )}
        </LoadView>
        <div className="row">
          <Button
            busy={load.state === "loading"}
            onClick={() =>
              // A program installed since launch sits in a folder the cached PATH may not hold yet.
              void call("refresh_cli_status")
                .catch(() => null)
                .then(load.retry)
            }
          >
            {t.checkAgain}
          </Button>
          <a href="/onboarding/router/">{t.openSetup}</a>
        </div>
      </Card>
    </section>
  );
}

/** Connect's engine order: the member's two own engines, moved up or down and saved at once. */
export function EngineOrderSection() {
  const t = useTexts(routingTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.memberEngineOrderGet(), []);
  const [saved, setSaved] = useState<string[] | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async (next: string[]) => {
    setSaving(true);
    setError(null);
    try {
      const answer = await commands.memberEngineOrderSet(next);
      // The back end answers the order it now holds; show that, not what was asked for.
      if (answer.status === "ok") setSaved(answer.data);
      else setError(answer.error);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section id="connect-engine-order">
      <Card title={t.engineOrder}>
        <p className="muted">{t.engineOrderBody}</p>
        <LoadView load={load}>
          {(loaded) => {
            const order = saved ?? loaded;
            return (
              <ol className="list engine-order">
                {order.map((engine, index) => {
                  const name = ENGINE_NAMES[engine] ?? engine;
                  return (
                    <li key={engine} className="list-row">
                      <strong>{name}</strong>
                      <span className="row">
                        <Button disabled={saving || index === 0} onClick={() => void save(moveEngine(order, index, -1))} aria-label={t.moveUp(name)}>
                          ↑
                        </Button>
                        <Button
                          disabled={saving || index === order.length - 1}
                          onClick={() => void save(moveEngine(order, index, 1))}
                          aria-label={t.moveDown(name)}
                        >
                          ↓
                        </Button>
                      </span>
                    </li>
                  );
                })}
              </ol>
            );
          }}
        </LoadView>
        {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      </Card>
    </section>
  );
}
