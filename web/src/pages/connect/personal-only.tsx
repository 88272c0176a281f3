import { Button } from "../../components/ui";
import { defineTexts, useTexts } from "../../i18n/locale";
import { useScope, useScopeName } from "../../shell/scope";
import { PRIVATE_PLACEHOLDER_ID, type Scope } from "../../shell/scope-model";

// A connection that belongs to the member's personal workspace is shown only while that workspace
// is the active one: from a company workspace the section says where it lives, never its state.

export type PersonalPlace =
  | { kind: "here"; id: string }
  | { kind: "elsewhere"; personal: Scope | null }
  | { kind: "none" };

/** Where the personal connection stands against the active workspace. */
export function personalPlace(current: Scope | null, scopes: readonly Scope[]): PersonalPlace {
  const isRealPersonal = (s: Scope) => s.type === "personal" && s.provisioned && s.id !== PRIVATE_PLACEHOLDER_ID;
  if (current && isRealPersonal(current)) return { kind: "here", id: current.id };
  const personal = scopes.find(isRealPersonal) ?? null;
  if (!current && !personal) return { kind: "none" };
  return { kind: "elsewhere", personal };
}

export function usePersonalPlace(): PersonalPlace {
  const { current, scopes } = useScope();
  return personalPlace(current, scopes);
}

export const personalOnlyTexts = defineTexts(
  {
    elsewhere: (what: string) => `${what} connects in your private workspace only. Switch to it to connect or to see the connection.`,
    noPersonal: (what: string) => `${what} connects in a private workspace, and this computer has none set up yet.`,
    switchTo: (name: string) => `Switch to ${name}`,
  },
  {
    elsewhere: (what: string) => `${what} solo se conecta en tu espacio privado. Cambia a él para conectarlo o ver la conexión.`,
    noPersonal: (what: string) => `${what} se conecta en un espacio privado, y este equipo aún no tiene ninguno.`,
    switchTo: (name: string) => `Cambiar a ${name}`,
  },
);

/** What a personal-only section says from another workspace, with the switch when there is one. */
export function PersonalOnlyNotice({ what, place }: { what: string; place: Extract<PersonalPlace, { kind: "elsewhere" | "none" }> }) {
  const t = useTexts(personalOnlyTexts);
  const { setCurrent } = useScope();
  const nameOf = useScopeName();
  const personal = place.kind === "elsewhere" ? place.personal : null;
  return (
    <div className="stack">
      <p className="muted">{personal ? t.elsewhere(what) : t.noPersonal(what)}</p>
      {personal && (
        <div>
          <Button onClick={() => void setCurrent(personal.id)}>{t.switchTo(nameOf(personal))}</Button>
        </div>
      )}
    </div>
  );
}
