import { defineTexts } from "../../i18n/locale";

export const journalTexts = defineTexts(
  {
    preroll: "Since your last entry",
    firstRun: (since: string) => `Your first two weeks, since ${since}`,
    window: (since: string, gap: number) => (gap === 0 ? "Today" : gap === 1 ? `Since ${since} (1 day)` : `Since ${since} (${gap} days)`),
    status: (status: string) =>
      (({ ok: "", empty: "Nothing yet", not_connected: "Not connected", unavailable: "Unavailable" }) as Record<string, string>)[
        status
      ] ?? status,
    source: (source: string) =>
      (({ floor: "Floor arc", work: "Work", calendar: "Calendar", messages: "Messages", body: "Body" }) as Record<string, string>)[
        source
      ] ?? source,
    restoreAccess: "Restore access",
    repositories: "Repositories",
    repositoriesHint: "Folders whose commits the pre-roll reads on this device. Nothing is sent anywhere.",
    repositoriesEmpty: "No repositories yet.",
    repositoryPath: "Repository folder (full path)",
    addRepository: "Add",
    removeRepository: "Remove",
    notAbsolute: "Give the folder's full path, starting with /.",
  },
  {
    preroll: "Desde tu última entrada",
    firstRun: (since: string) => `Tus primeras dos semanas, desde ${since}`,
    window: (since: string, gap: number) => (gap === 0 ? "Hoy" : gap === 1 ? `Desde ${since} (1 día)` : `Desde ${since} (${gap} días)`),
    status: (status: string) =>
      (({ ok: "", empty: "Nada aún", not_connected: "Sin conectar", unavailable: "No disponible" }) as Record<string, string>)[
        status
      ] ?? status,
    source: (source: string) =>
      (({ floor: "Arco de pisos", work: "Trabajo", calendar: "Calendario", messages: "Mensajes", body: "Cuerpo" }) as Record<
        string,
        string
      >)[source] ?? source,
    restoreAccess: "Recuperar acceso",
    repositories: "Repositorios",
    repositoriesHint: "Carpetas cuyos commits lee el resumen en este dispositivo. No se envía nada.",
    repositoriesEmpty: "Aún no hay repositorios.",
    repositoryPath: "Carpeta del repositorio (ruta completa)",
    addRepository: "Añadir",
    removeRepository: "Quitar",
    notAbsolute: "Indica la ruta completa de la carpeta, empezando por /.",
  },
);
