import { useCallback, useEffect, useState } from "react";
import { inDesktopShell } from "../bridge";
import { deskOf, displayName } from "../agents/roster";
import { commands, type TeamMemberRow } from "../generated/commands";
import { defineTexts, useLocale } from "../i18n/locale";

// People and desks by the name the member knows them by; the back end sends their ids
// ("user_01…", a desk's slug).

export const memberTexts = defineTexts(
  { someone: "A teammate" },
  { someone: "Un compañero" },
);

/** The name a roster row gives, else its email, else null. */
export function rosterName(row: TeamMemberRow | undefined): string | null {
  if (!row) return null;
  const name = row.name?.trim();
  if (name) return name;
  const email = row.email?.trim();
  return email ? email : null;
}

/**
 * Names for the ids of one workspace: members from its roster, desks from the desk roster, and a
 * plain "A teammate" for an id the roster does not hold (the id itself is never shown).
 */
export function useMemberNames(tenantId: string): (id: string, kind?: string) => string {
  const { language } = useLocale();
  const [rows, setRows] = useState<TeamMemberRow[]>([]);
  useEffect(() => {
    if (!inDesktopShell()) return;
    let live = true;
    void commands
      .teamMembersList(tenantId)
      .then((answer) => {
        if (live && answer.status === "ok") setRows(answer.data);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [tenantId]);
  return useCallback(
    (id: string, kind?: string) => {
      const desk = kind !== "user" ? deskOf(id) : undefined;
      if (desk) return displayName(desk, language);
      return rosterName(rows.find((row) => row.user_id === id)) ?? memberTexts[language].someone;
    },
    [rows, language],
  );
}
