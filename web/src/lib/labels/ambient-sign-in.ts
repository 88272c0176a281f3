import { defineTexts } from "../../i18n/locale";

// The sign-in a program already has on this computer, named the same wherever an account is
// listed or picked (Connect, the agent desk's route picker); the back end's own label is English.
export const ambientSignInTexts = defineTexts(
  { claude: "Claude on this computer", codex: "Codex on this computer" },
  { claude: "Claude en este equipo", codex: "Codex en este equipo" },
);
