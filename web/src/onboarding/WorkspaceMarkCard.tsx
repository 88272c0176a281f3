import { useState, type ChangeEvent } from "react";
import { commands } from "../generated/commands";
import { defineTexts, useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { errorText } from "../lib/ipc";

export const markTexts = defineTexts(
  {
    title: "Workspace mark",
    body: "A square PNG for small places such as the workspace menu, one image for both themes.",
    choose: "Mark (PNG)",
    saved: "The mark is saved.",
  },
  {
    title: "Marca del espacio",
    body: "Un PNG cuadrado para lugares pequeños como el menú de espacios, una imagen para ambos temas.",
    choose: "Marca (PNG)",
    saved: "La marca está guardada.",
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
 * After the workspace exists: its admin sets the mark. The logos chosen in the wizard are sent with
 * it, so the save keeps them; the runtime decides whether the caller may change the branding.
 */
export function WorkspaceMarkCard({ tenantId, logo, darkLogo }: { tenantId: string; logo: string | null; darkLogo: string | null }) {
  const t = useTexts(markTexts);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const choose = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    if (!file) return;
    setOutcome(null);
    try {
      const mark = await readAsDataUrl(file);
      const answer = await commands.workspaceBrandingSet(tenantId, logo, darkLogo, mark, true);
      if (answer.status === "error") return setOutcome({ ok: false, text: answer.error });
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
      <label>
        {t.choose} <input type="file" accept="image/png" onChange={(e) => void choose(e)} />
      </label>
      {outcome && (
        <p role={outcome.ok ? "status" : "alert"} data-testid="workspace-mark-outcome">
          {outcome.text}
        </p>
      )}
    </section>
  );
}
