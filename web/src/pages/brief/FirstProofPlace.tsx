import { useState } from "react";
import { Button } from "../../components/ui";
import { defineTexts, useTexts } from "../../i18n/locale";
import { usePrivateWayIn } from "../../shell/private-way-in";
import { useScope, useScopeName } from "../../shell/scope";
import { isPersonalPlaceholder } from "../../shell/scope-model";
import type { PersonalPlace } from "../connect/personal-only";

export const firstProofPlaceTexts = defineTexts(
  {
    elsewhere: (name: string) => `Your first brief lives in ${name}, your private workspace.`,
    switchTo: (name: string) => `Switch to ${name}`,
    switchFailed: "The switch did not go through. Try again.",
    notSetUp: "Your private workspace is not set up yet. Your first brief is made once it is.",
    none: "Your first brief comes with a private workspace, and this computer has none set up yet.",
    setUp: "Set up your private workspace",
  },
  {
    elsewhere: (name: string) => `Tu primer informe vive en ${name}, tu espacio privado.`,
    switchTo: (name: string) => `Cambiar a ${name}`,
    switchFailed: "El cambio no se completó. Inténtalo de nuevo.",
    notSetUp: "Tu espacio privado aún no está configurado. Tu primer informe se hace en cuanto lo esté.",
    none: "Tu primer informe llega con un espacio privado, y este equipo aún no tiene ninguno.",
    setUp: "Configurar tu espacio privado",
  },
);

/**
 * Where the first brief is when the member is not in their personal workspace: the switch there,
 * or its set-up when there is none yet (also when "Private" itself is chosen but not set up).
 */
export function FirstProofElsewhere({ place }: { place: Extract<PersonalPlace, { kind: "elsewhere" | "none" }> }) {
  const t = useTexts(firstProofPlaceTexts);
  const { current, setCurrent } = useScope();
  const setUp = usePrivateWayIn();
  const nameOf = useScopeName();
  const [switching, setSwitching] = useState(false);
  const [failed, setFailed] = useState(false);
  const personal = place.kind === "elsewhere" ? place.personal : null;
  if (!personal)
    return (
      <div className="stack" data-testid="first-proof-personal-only">
        <p className="muted">{isPersonalPlaceholder(current) ? t.notSetUp : t.none}</p>
        <div>
          <Button kind="primary" onClick={() => void setUp()}>
            {t.setUp}
          </Button>
        </div>
      </div>
    );
  const go = async () => {
    setSwitching(true);
    setFailed(false);
    const switched = await setCurrent(personal.id).catch(() => false);
    setSwitching(false);
    setFailed(!switched);
  };
  return (
    <div className="stack" data-testid="first-proof-personal-only">
      <p className="muted">{t.elsewhere(nameOf(personal))}</p>
      <div>
        <Button kind="primary" busy={switching} onClick={() => void go()}>
          {t.switchTo(nameOf(personal))}
        </Button>
      </div>
      {failed && <p role="alert">{t.switchFailed}</p>}
    </div>
  );
}
