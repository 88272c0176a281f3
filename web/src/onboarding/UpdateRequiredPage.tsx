import { useState } from "react";
import { Button, OnboardingFrame } from "../components/ui";
import { defineTexts, useTexts } from "../i18n/locale";
import { backend } from "../lib/backend";
import { links } from "../lib/settings";
import { useLoad } from "../lib/use-load";
import { shellUpdater } from "../root/updater";
import { openInBrowser } from "./browser";
import { FailureText } from "../components/FailureText";

export const texts = defineTexts(
  {
    title: "Update required",
    body: "This version of Velmoria is out of date and can no longer connect to the runtime. Update to continue.",
    youAreOn: "You are on version",
    required: (version: string) => `Version ${version} or newer is required.`,
    update: "Update and restart",
    updating: "Updating",
    noAutomatic: "An automatic update is not available right now. Download the latest version to continue.",
    downloadLatest: "Download the latest version",
    failed: "The update could not be applied. Try again, or download it manually.",
    downloadManually: "Download manually",
  },
  {
    title: "Actualización necesaria",
    body: "Esta versión de Velmoria está desactualizada y ya no puede conectarse al servicio de tu espacio. Actualiza para continuar.",
    youAreOn: "Tienes la versión",
    required: (version: string) => `Se necesita la versión ${version} o posterior.`,
    update: "Actualizar y reiniciar",
    updating: "Actualizando",
    noAutomatic: "Ahora mismo no hay una actualización automática. Descarga la última versión para continuar.",
    downloadLatest: "Descargar la última versión",
    failed: "No se pudo aplicar la actualización. Inténtalo de nuevo o descárgala manualmente.",
    downloadManually: "Descargar manualmente",
  },
);

type State = { step: "idle" } | { step: "busy" } | { step: "none" } | { step: "failed"; text: string };

/** The mandatory-update screen; it works without a session. */
export default function UpdateRequiredPage() {
  const t = useTexts(texts);
  const status = useLoad(() => backend.clientUpdateStatus(), []);
  const [state, setState] = useState<State>({ step: "idle" });

  const download = () => {
    if (links.download) void openInBrowser(links.download);
  };

  const update = async () => {
    setState({ step: "busy" });
    const updater = shellUpdater();
    try {
      const found = updater ? await updater.check() : null;
      if (!updater || !found) {
        setState({ step: "none" });
        return;
      }
      await found.downloadAndInstall(() => {});
      await updater.relaunch();
    } catch (e) {
      setState({ step: "failed", text: e instanceof Error && e.message ? e.message : t.failed });
    }
  };

  return (
    <OnboardingFrame>
      <h1>{t.title}</h1>
      <p className="lead">{t.body}</p>
      {status.state === "ok" && (
        <p>
          {t.youAreOn} <strong>{status.data.current_version}</strong>
          {status.data.min_version && <> · {t.required(status.data.min_version)}</>}
        </p>
      )}
      {state.step === "none" ? (
        <div className="stack">
          <p role="status">{t.noAutomatic}</p>
          <Button kind="primary" onClick={download} disabled={!links.download}>
            {t.downloadLatest}
          </Button>
        </div>
      ) : (
        <div className="stack">
          <Button kind="primary" busy={state.step === "busy"} onClick={() => void update()}>
            {state.step === "busy" ? t.updating : t.update}
          </Button>
          {state.step === "failed" && (
            <div role="alert" className="stack">
              <p><FailureText text={state.text} /></p>
              <Button onClick={download} disabled={!links.download}>
                {t.downloadManually}
              </Button>
            </div>
          )}
        </div>
      )}
    </OnboardingFrame>
  );
}
