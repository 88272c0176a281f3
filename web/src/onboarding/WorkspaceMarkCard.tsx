import { useState, type ChangeEvent } from "react";
import { Button } from "../components/ui";
import { commands } from "../generated/commands";
import { defineTexts, useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { errorText } from "../lib/ipc";
import { useLoad } from "../lib/use-load";

export const markTexts = defineTexts(
  {
    title: "Workspace mark",
    body: "A square PNG for small places such as the workspace menu, one image for both themes.",
    choose: "Mark (PNG)",
    saved: "The mark is saved.",
    current: "The workspace's current mark",
    none: "This workspace has no mark yet.",
    loading: "Reading the workspace's branding…",
    unreadable: "The workspace's current branding could not be read, so the mark cannot be saved without losing its logos. Try again in a moment.",
    tryAgain: "Try again",
    notManager: "Only an administrator of this workspace can change its mark.",
  },
  {
    title: "Marca del espacio",
    body: "Un PNG cuadrado para lugares pequeños como el menú de espacios, una imagen para ambos temas.",
    choose: "Marca (PNG)",
    saved: "La marca está guardada.",
    current: "La marca actual del espacio",
    none: "Este espacio aún no tiene marca.",
    loading: "Leyendo la imagen del espacio…",
    unreadable: "No se pudo leer la imagen actual del espacio, así que la marca no se puede guardar sin perder sus logotipos. Vuelve a intentarlo en un momento.",
    tryAgain: "Reintentar",
    notManager: "Solo un administrador de este espacio puede cambiar su marca.",
  },
);

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/**
 * After the workspace exists: its admin sets the mark. The branding as stored is read first: the
 * save sends the logos chosen in the wizard, else the stored ones, so it never wipes them; the
 * runtime still decides whether the caller may change the branding.
 */
export function WorkspaceMarkCard({ tenantId, logo, darkLogo }: { tenantId: string; logo: string | null; darkLogo: string | null }) {
  const t = useTexts(markTexts);
  const branding = useLoad(() => commands.workspaceBrandingGet(tenantId), [tenantId]);
  const [mark, setMark] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const stored = branding.state === "ok" ? branding.data : null;
  const choose = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    if (!file || !stored) return;
    setOutcome(null);
    try {
      const chosen = await readAsDataUrl(file);
      const answer = await commands.workspaceBrandingSet(tenantId, logo ?? stored.logo_data_url, darkLogo ?? stored.dark_logo_data_url, chosen, true);
      if (answer.status === "error") return setOutcome({ ok: false, text: answer.error });
      setMark(answer.data.mark_data_url);
      track("team_admin_onboarding_mark_saved");
      setOutcome({ ok: true, text: t.saved });
    } catch (err) {
      setOutcome({ ok: false, text: errorText(err) });
    }
  };
  return (
    <section className="card">
      <h2 className="card-title">{t.title}</h2>
      <p className="muted">{t.body}</p>
      {branding.state === "loading" && <p className="muted">{t.loading}</p>}
      {branding.state === "error" && (
        <div className="stack">
          <p role="alert">{t.unreadable}</p>
          <div>
            <Button onClick={branding.retry}>{t.tryAgain}</Button>
          </div>
        </div>
      )}
      {stored && (mark ?? stored.mark_data_url) ? (
        <img src={mark ?? stored.mark_data_url ?? ""} alt={t.current} width={48} height={48} />
      ) : stored ? (
        <p className="muted">{t.none}</p>
      ) : null}
      {stored && !stored.can_manage && <p className="muted">{t.notManager}</p>}
      {stored?.can_manage && (
        <label>
          {t.choose} <input type="file" accept="image/png" onChange={(e) => void choose(e)} />
        </label>
      )}
      {outcome && (
        <p role={outcome.ok ? "status" : "alert"} data-testid="workspace-mark-outcome">
          {outcome.text}
        </p>
      )}
    </section>
  );
}
