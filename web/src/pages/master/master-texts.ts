import { defineTexts } from "../../i18n/locale";

export const masterTexts = defineTexts(
  {
    noScopes: "Sign in to a workspace to see the Master board.",
    topThree: "Top three across your life",
    topThreeEmpty: "Nothing ranked yet.",
    unavailable: (name: string) => `${name}: unavailable`,
    goals: "Goals",
    moveUp: "Move up",
    hide: "Hide",
    show: (name: string) => `Show ${name}`,
    saveBoard: "Save board",
    saved: "Board saved.",
    widgetName: (id: string) => (({ "top-three": "Top three", goals: "Goals" }) as Record<string, string>)[id] ?? id,
  },
  {
    noScopes: "Inicia sesión en un espacio para ver el tablero Maestro.",
    topThree: "Las tres primeras de toda tu vida",
    topThreeEmpty: "Aún no hay nada ordenado.",
    unavailable: (name: string) => `${name}: no disponible`,
    goals: "Metas",
    moveUp: "Subir",
    hide: "Ocultar",
    show: (name: string) => `Mostrar ${name}`,
    saveBoard: "Guardar tablero",
    saved: "Tablero guardado.",
    widgetName: (id: string) => (({ "top-three": "Las tres primeras", goals: "Metas" }) as Record<string, string>)[id] ?? id,
  },
);
