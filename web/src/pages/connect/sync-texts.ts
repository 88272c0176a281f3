import { defineTexts } from "../../i18n/locale";
import type { FolderCode } from "./sync-model";

const FOLDERS_EN: Record<FolderCode, string> = {
  team_folders_unreadable: "Velmoria cannot read some of these folders. Share them with the connected account or remove them.",
  team_folders_whole_drive: "Some of these are whole shared drives. Pick folders inside them instead.",
  team_folders_unverifiable: "The folders could not be checked right now. Try again in a moment.",
  team_folders_require_admin: "Only a workspace administrator can limit this source to team folders.",
  team_folders_require_own_drive: "Team folders can only be chosen from the connected account's own drive.",
  folder_ids_required_while_scoped: "This source is limited to folders, so at least one folder is needed.",
  folder_scope_change_requires_operator: "Changing the folders of this source needs a Velmoria operator.",
};
const FOLDERS_ES: Record<FolderCode, string> = {
  team_folders_unreadable: "Velmoria no puede leer algunas de estas carpetas. Compártelas con la cuenta conectada o quítalas.",
  team_folders_whole_drive: "Algunas son unidades compartidas completas. Elige carpetas dentro de ellas.",
  team_folders_unverifiable: "No se pudieron comprobar las carpetas ahora. Inténtalo de nuevo en un momento.",
  team_folders_require_admin: "Solo un administrador del espacio puede limitar esta fuente a carpetas de equipo.",
  team_folders_require_own_drive: "Las carpetas de equipo solo se pueden elegir de la unidad propia de la cuenta conectada.",
  folder_ids_required_while_scoped: "Esta fuente está limitada a carpetas, así que hace falta al menos una.",
  folder_scope_change_requires_operator: "Cambiar las carpetas de esta fuente requiere a un operador de Velmoria.",
};

// A sync's state by name: a run's closed states, and the words the runtime keeps for a source's
// last sync. A word this table does not know reads as the last sync, never as sent.
const STATES_EN: Record<string, string> = {
  queued: "waiting to start",
  pending: "waiting to start",
  running: "in progress",
  syncing: "in progress",
  succeeded: "finished",
  completed: "finished",
  failed: "did not finish",
  superseded: "replaced by a newer sync",
  canceled: "cancelled",
  cancelled: "cancelled",
};
const STATES_ES: Record<string, string> = {
  queued: "en espera",
  pending: "en espera",
  running: "en curso",
  syncing: "en curso",
  succeeded: "terminada",
  completed: "terminada",
  failed: "no terminó",
  superseded: "sustituida por una sincronización más reciente",
  canceled: "cancelada",
  cancelled: "cancelada",
};
const stateIn = (table: Record<string, string>, state: string) => (Object.hasOwn(table, state) ? table[state] : null);

export const syncTexts = defineTexts(
  {
    rules: "Ingestion rules",
    hideRules: "Hide rules",
    smartDefaults: "Use smart defaults",
    sinceDays: "Horizon (days back)",
    maxItems: "Most items per sync",
    layer: "Brain layer",
    driveFolders: "Drive folders (one id per line; empty reads the whole drive)",
    saveRules: "Save rules",
    rulesSaved: "Rules saved.",
    badDays: "The horizon is a whole number of days.",
    badCap: "The most items per sync is a whole number.",
    folderCode: (code: FolderCode) => FOLDERS_EN[code] ?? code,
    foldersNamed: (ids: string) => `Folders: ${ids}.`,
    syncNow: "Sync now",
    queued: "Queued…",
    syncing: "Syncing…",
    progress: (fetched: number, kept: number, chunks: number) => `${fetched} fetched, ${kept} kept, ${chunks} chunks indexed.`,
    runState: (label: string, state: string) => `${label}: ${stateIn(STATES_EN, state) ?? "state unknown"}`,
    lastSync: (status: string, fetched: number, chunks: number) => {
      const state = stateIn(STATES_EN, status);
      return `${state ? `Last sync ${state}` : "Last sync"}: ${fetched} items fetched, ${chunks} chunks indexed.`;
    },
    thisSource: "This source",
    syncDone: "Sync finished.",
    syncFailed: (why: string) => `The sync did not finish: ${why}`,
    stillSyncing: "Still syncing. This can take a while for a large library; check back later.",
    neverSynced: "Not synced yet.",
    projection: (counts: string) => `Records: ${counts}.`,
    scopeGaps: (types: string) => `The provider did not allow: ${types}.`,
    hitCap: "This run stopped at the per-sync limit; the rest comes with the next sync.",
    routing: "Person routing",
    hideRouting: "Hide person routing",
    routingRules: "Rules",
    noRules: "No rules yet.",
    ruleLine: (kind: string, value: string, target: string) => `${kind} "${value}" → ${target}`,
    removeRule: "Remove",
    reviewQueue: "Waiting for a rule",
    queueEmpty: "Nothing is waiting for a rule.",
    routeTo: "Route to",
    routeLikeThis: "Route like this",
    ruleMade: "Rule added.",
    staleRules: "The rules changed elsewhere. They have been read again.",
    routedSync: "Route now",
    routedCounts: (completed: boolean, fetched: number, chunks: number, review: number) =>
      `${completed ? "Routing finished" : "Routing did not finish"}: ${fetched} items, ${chunks} chunks, ${review} waiting for a rule.`,
    receipts: "Routing receipts",
    noReceipts: "Nothing has been routed yet.",
    receiptLine: (label: string, kind: string, value: string, count: number, at: string) =>
      `${label}: ${kind} "${value}" routed ${count} item${count === 1 ? "" : "s"}${at ? `, last ${at}` : ""}.`,
  },
  {
    rules: "Reglas de ingesta",
    hideRules: "Ocultar reglas",
    smartDefaults: "Usar valores inteligentes",
    sinceDays: "Horizonte (días atrás)",
    maxItems: "Máximo de elementos por sincronización",
    layer: "Capa del cerebro",
    driveFolders: "Carpetas de Drive (un id por línea; vacío lee toda la unidad)",
    saveRules: "Guardar reglas",
    rulesSaved: "Reglas guardadas.",
    badDays: "El horizonte es un número entero de días.",
    badCap: "El máximo por sincronización es un número entero.",
    folderCode: (code: FolderCode) => FOLDERS_ES[code] ?? code,
    foldersNamed: (ids: string) => `Carpetas: ${ids}.`,
    syncNow: "Sincronizar ahora",
    queued: "En cola…",
    syncing: "Sincronizando…",
    progress: (fetched: number, kept: number, chunks: number) => `${fetched} obtenidos, ${kept} conservados, ${chunks} fragmentos indexados.`,
    runState: (label: string, state: string) => `${label}: ${stateIn(STATES_ES, state) ?? "estado desconocido"}`,
    lastSync: (status: string, fetched: number, chunks: number) => {
      const state = stateIn(STATES_ES, status);
      return `${state ? `Última sincronización ${state}` : "Última sincronización"}: ${fetched} elementos obtenidos, ${chunks} fragmentos indexados.`;
    },
    thisSource: "Esta fuente",
    syncDone: "Sincronización terminada.",
    syncFailed: (why: string) => `La sincronización no terminó: ${why}`,
    stillSyncing: "Sigue sincronizando. Con una biblioteca grande puede tardar; vuelve a mirar más tarde.",
    neverSynced: "Aún no se ha sincronizado.",
    projection: (counts: string) => `Registros: ${counts}.`,
    scopeGaps: (types: string) => `El proveedor no permitió: ${types}.`,
    hitCap: "Esta sincronización se detuvo en el límite; el resto llega con la siguiente.",
    routing: "Enrutado por persona",
    hideRouting: "Ocultar enrutado por persona",
    routingRules: "Reglas",
    noRules: "Aún no hay reglas.",
    ruleLine: (kind: string, value: string, target: string) => `${kind} "${value}" → ${target}`,
    removeRule: "Quitar",
    reviewQueue: "Esperando una regla",
    queueEmpty: "Nada espera una regla.",
    routeTo: "Enviar a",
    routeLikeThis: "Enrutar así",
    ruleMade: "Regla añadida.",
    staleRules: "Las reglas cambiaron en otro lugar. Se han vuelto a leer.",
    routedSync: "Enrutar ahora",
    routedCounts: (completed: boolean, fetched: number, chunks: number, review: number) =>
      `${completed ? "Enrutado terminado" : "El enrutado no terminó"}: ${fetched} elementos, ${chunks} fragmentos, ${review} esperando una regla.`,
    receipts: "Recibos de enrutado",
    noReceipts: "Aún no se ha enrutado nada.",
    receiptLine: (label: string, kind: string, value: string, count: number, at: string) =>
      `${label}: ${kind} "${value}" enrutó ${count} elemento${count === 1 ? "" : "s"}${at ? `, último ${at}` : ""}.`,
  },
);
