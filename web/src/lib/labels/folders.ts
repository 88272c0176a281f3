import { defineTexts, useTexts } from "../../i18n/locale";
import { labelOr as pick } from "./humanise";

// A connected folder's source and why it is listed, in the member's language. The back end sends
// the source as a kind and the reason as its own English sentence; either one it has not told the
// interface about reads as a neutral phrase, never as it came.
const sourcesEn: Record<string, string> = {
  on_device: "On this device",
  icloud: "iCloud Drive",
  google_drive: "Google Drive",
  one_drive: "OneDrive",
  dropbox: "Dropbox",
  network: "External or network drive",
};
const sourcesEs: Record<string, string> = {
  ...sourcesEn,
  on_device: "En este equipo",
  network: "Unidad externa o de red",
};

const SELECTED = "You selected this folder for this Workspace.";
const ALLOWED = "You selected this folder and your organization allows it.";
const UNAVAILABLE = "This folder moved, became unavailable, or is no longer allowed by policy.";
const reasonsEn: Record<string, string> = {
  [SELECTED]: "You chose this folder for this workspace.",
  [ALLOWED]: "You chose this folder and your organization allows it.",
  [UNAVAILABLE]: "This folder moved, is no longer reachable, or your organization no longer allows it.",
};
const reasonsEs: Record<string, string> = {
  [SELECTED]: "Elegiste esta carpeta para este espacio.",
  [ALLOWED]: "Elegiste esta carpeta y tu organización lo permite.",
  [UNAVAILABLE]: "Esta carpeta se movió, ya no está disponible o tu organización ya no la permite.",
};


export const folderLabelTexts = defineTexts(
  {
    source: (kind: string) => pick(sourcesEn, kind, "Other location"),
    reason: (reason: string) => pick(reasonsEn, reason.trim(), "This folder is connected to this workspace."),
  },
  {
    source: (kind: string) => pick(sourcesEs, kind, "Otra ubicación"),
    reason: (reason: string) => pick(reasonsEs, reason.trim(), "Esta carpeta está conectada a este espacio."),
  },
);

export function useFolderLabels() {
  return useTexts(folderLabelTexts);
}
