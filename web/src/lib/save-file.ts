import { commands } from "../generated/commands";
import { defineTexts } from "../i18n/locale";
import { base64Of } from "./base64";
import { settled } from "./settled";

// A copy the back end made (an export) saved as a file in the member's Downloads folder. The back
// end writes it, in the window and in a browser alike, so the page names the file only once it is
// on disk, under the name it got there.

export type SaveFailure = "disk-full" | "not-writable" | "folder-missing" | "other";
export type SavedCopy = { kind: "saved"; name: string } | { kind: "failed"; why: SaveFailure };

/** Why a save failed, from the back end's refusal. */
export function saveFailure(error: string): SaveFailure {
  if (error.startsWith("saved copy failed: the disk is full")) return "disk-full";
  if (error.startsWith("saved copy failed: the Downloads folder cannot be written to")) return "not-writable";
  if (error.startsWith("saved copy failed: the Downloads folder is missing")) return "folder-missing";
  return "other";
}

/** Saves `bytes` as `name` (or "name (2).ext" when that is taken) in the Downloads folder. */
export async function saveBytes(bytes: readonly number[], name: string): Promise<SavedCopy> {
  const answer = await settled(() => commands.saveCopyToDownloads(name, base64Of(Uint8Array.from(bytes))));
  return answer.status === "ok" ? { kind: "saved", name: answer.data } : { kind: "failed", why: saveFailure(answer.error) };
}

export const saveFileTexts = defineTexts(
  {
    saved: (name: string) => `Saved to your Downloads folder as ${name}.`,
    "disk-full": "The copy was not saved: the disk is full. Free some space, then save it again.",
    "not-writable": "The copy was not saved: Velmoria may not write into your Downloads folder. Check the folder's permissions, then save it again.",
    "folder-missing": "The copy was not saved: your Downloads folder is missing or is not a folder. Make the folder, then save it again.",
    other: "The copy was not saved. Save it again; if it still fails, restart Velmoria.",
  },
  {
    saved: (name: string) => `Se guardó en tu carpeta de Descargas como ${name}.`,
    "disk-full": "La copia no se guardó: el disco está lleno. Libera espacio y vuelve a guardarla.",
    "not-writable": "La copia no se guardó: Velmoria no puede escribir en tu carpeta de Descargas. Revisa los permisos de la carpeta y vuelve a guardarla.",
    "folder-missing": "La copia no se guardó: tu carpeta de Descargas no existe o no es una carpeta. Crea la carpeta y vuelve a guardarla.",
    other: "La copia no se guardó. Vuelve a guardarla; si sigue fallando, reinicia Velmoria.",
  },
);
