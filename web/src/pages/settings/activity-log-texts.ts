import { defineTexts } from "../../i18n/locale";

export const activityLogTexts = defineTexts(
  {
    title: "Activity log",
    body: "What Velmoria did in this workspace and who allowed it, row by row. Read it there, check that nothing was changed, and save a copy.",
    open: "Open the activity log",
  },
  {
    title: "Registro de actividad",
    body: "Lo que Velmoria hizo en este espacio y quién lo permitió, fila a fila. Léelo allí, comprueba que nada se cambió y guarda una copia.",
    open: "Abrir el registro de actividad",
  },
);
