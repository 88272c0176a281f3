import type { Language } from "../../i18n/locale";

// How a member reads a tool call: a display name for each tool and what one call does, with the
// file, command or record it touches. The wire keeps the tools' own names; the page never shows them.

/**
 * One call as words: `does` heads a step ("Writes notes/a.md"), `to` follows "wants to" ("write
 * notes/a.md"), `did` tells a call that has answered ("Wrote notes/a.md").
 */
export interface CallWords {
  name: string;
  does: string;
  to: string;
  did: string;
}

type Verb = { en: [string, string, string]; es: [string, string, string] };
type Entry = { name: [string, string]; verb: Verb; what: (target: string | null, lang: Language) => string };

const quoted = (text: string) => `“${text}”`;
const or = (target: string | null, en: string, es: string, lang: Language, shape: (t: string) => string = (t) => t) =>
  target !== null ? shape(target) : lang === "en" ? en : es;

const TOOLS: Record<string, Entry> = {
  read_file: { name: ["Read a file", "Leer un archivo"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (t, l) => or(t, "a file", "un archivo", l) },
  write_file: { name: ["Write a file", "Escribir un archivo"], verb: { en: ["Writes", "write", "Wrote"], es: ["Escribe", "escribir", "Escribió"] }, what: (t, l) => or(t, "a file", "un archivo", l) },
  edit_file: { name: ["Edit a file", "Editar un archivo"], verb: { en: ["Edits", "edit", "Edited"], es: ["Edita", "editar", "Editó"] }, what: (t, l) => or(t, "files", "archivos", l) },
  list_dir: { name: ["List a folder", "Listar una carpeta"], verb: { en: ["Lists", "list", "Listed"], es: ["Lista", "listar", "Listó"] }, what: (t, l) => or(t === "." || t === "./" ? null : t, "the folder", "la carpeta", l) },
  glob: { name: ["Find files", "Buscar archivos"], verb: { en: ["Finds", "find", "Found"], es: ["Busca", "buscar", "Buscó"] }, what: (t, l) => (t === null ? (l === "en" ? "files" : "archivos") : l === "en" ? `files matching ${t}` : `archivos que coinciden con ${t}`) },
  grep: { name: ["Search in files", "Buscar en archivos"], verb: { en: ["Searches", "search", "Searched"], es: ["Busca", "buscar", "Buscó"] }, what: (t, l) => (t === null ? (l === "en" ? "the files" : "en los archivos") : l === "en" ? `the files for ${quoted(t)}` : `${quoted(t)} en los archivos`) },
  bash: { name: ["Run a command", "Ejecutar una orden"], verb: { en: ["Runs", "run", "Ran"], es: ["Ejecuta", "ejecutar", "Ejecutó"] }, what: (t, l) => or(t, "a command", "una orden", l, (c) => (l === "en" ? `the command ${c}` : `la orden ${c}`)) },
  recall: { name: ["Look in memory", "Buscar en la memoria"], verb: { en: ["Looks", "look", "Looked"], es: ["Busca", "buscar", "Buscó"] }, what: (t, l) => (l === "en" ? `in memory${t ? ` for ${quoted(t)}` : ""}` : `${t ? `${quoted(t)} ` : ""}en la memoria`) },
  search_documents: { name: ["Search your documents", "Buscar en tus documentos"], verb: { en: ["Searches", "search", "Searched"], es: ["Busca", "buscar", "Buscó"] }, what: (t, l) => (l === "en" ? `your documents${t ? ` for ${quoted(t)}` : ""}` : `${t ? `${quoted(t)} ` : ""}en tus documentos`) },
  read_document: { name: ["Read a document", "Leer un documento"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (t, l) => or(t, "a document", "un documento", l, (d) => (l === "en" ? `the document ${d}` : `el documento ${d}`)) },
  load_skill: { name: ["Use a skill", "Usar una habilidad"], verb: { en: ["Opens", "open", "Opened"], es: ["Abre", "abrir", "Abrió"] }, what: (t, l) => or(t, "a skill", "una habilidad", l, (s) => (l === "en" ? `the skill ${s}` : `la habilidad ${s}`)) },
  place_skill_files: { name: ["Place a skill's files", "Colocar los archivos de una habilidad"], verb: { en: ["Places", "place", "Placed"], es: ["Coloca", "colocar", "Colocó"] }, what: (t, l) => or(t, "a skill's files", "los archivos de una habilidad", l, (p) => (l === "en" ? `a skill's files in ${p}` : `los archivos de una habilidad en ${p}`)) },
  spawn_agents: { name: ["Hand work to helpers", "Repartir trabajo entre ayudantes"], verb: { en: ["Hands", "hand", "Handed"], es: ["Reparte", "repartir", "Repartió"] }, what: (_t, l) => (l === "en" ? "work to helpers" : "trabajo entre ayudantes") },
  crm_read: { name: ["Read the CRM", "Leer el CRM"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (_t, l) => (l === "en" ? "the CRM" : "el CRM") },
  client_email: { name: ["Read a client's e-mail", "Leer el correo de un cliente"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (t, l) => (l === "en" ? `the client's e-mail${t ? ` on ${t}` : ""}` : `el correo del cliente${t ? ` sobre ${t}` : ""}`) },
  client_calls: { name: ["Read a client's calls", "Leer las llamadas de un cliente"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (t, l) => (l === "en" ? `the client's calls${t ? ` on ${t}` : ""}` : `las llamadas del cliente${t ? ` sobre ${t}` : ""}`) },
  client_whatsapp: { name: ["Read a client's WhatsApp", "Leer el WhatsApp de un cliente"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (t, l) => (l === "en" ? `the client's WhatsApp${t ? ` on ${t}` : ""}` : `el WhatsApp del cliente${t ? ` sobre ${t}` : ""}`) },
  crm_coaching_note_save: { name: ["Save coaching notes", "Guardar notas de coaching"], verb: { en: ["Saves", "save", "Saved"], es: ["Guarda", "guardar", "Guardó"] }, what: (t, l) => (l === "en" ? `coaching notes${t ? ` on ${t}` : ""}` : `notas de coaching${t ? ` en ${t}` : ""}`) },
  crm_deal_update: { name: ["Change a deal", "Cambiar una oportunidad"], verb: { en: ["Changes", "change", "Changed"], es: ["Cambia", "cambiar", "Cambió"] }, what: (t, l) => or(t, "a deal", "una oportunidad", l, (d) => (l === "en" ? `the deal ${d}` : `la oportunidad ${d}`)) },
  trip_plan: { name: ["Plan a trip", "Planear un viaje"], verb: { en: ["Plans", "plan", "Planned"], es: ["Planea", "planear", "Planeó"] }, what: (_t, l) => (l === "en" ? "the trip" : "el viaje") },
  travel_city_dossier: { name: ["Read a city's notes", "Leer las notas de una ciudad"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (t, l) => (l === "en" ? `the notes on ${t ?? "a city"}` : `las notas de ${t ?? "una ciudad"}`) },
  travel_events: { name: ["Look up events", "Buscar eventos"], verb: { en: ["Looks", "look", "Looked"], es: ["Busca", "buscar", "Buscó"] }, what: (t, l) => (l === "en" ? `up events${t ? ` in ${t}` : ""}` : `eventos${t ? ` en ${t}` : ""}`) },
  travel_prerequisites: { name: ["Check travel requirements", "Comprobar requisitos de viaje"], verb: { en: ["Checks", "check", "Checked"], es: ["Comprueba", "comprobar", "Comprobó"] }, what: (_t, l) => (l === "en" ? "the travel requirements" : "los requisitos del viaje") },
  travel_reservation: { name: ["Record a reservation", "Anotar una reserva"], verb: { en: ["Records", "record", "Recorded"], es: ["Anota", "anotar", "Anotó"] }, what: (_t, l) => (l === "en" ? "a reservation" : "una reserva") },
  travel_saved_places: { name: ["Read saved places", "Leer los lugares guardados"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (_t, l) => (l === "en" ? "your saved places" : "tus lugares guardados") },
  calendar_read: { name: ["Read the calendar", "Leer el calendario"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (_t, l) => (l === "en" ? "the calendar" : "el calendario") },
  spreadsheet_read: { name: ["Read a spreadsheet", "Leer una hoja de cálculo"], verb: { en: ["Reads", "read", "Read"], es: ["Lee", "leer", "Leyó"] }, what: (t, l) => or(t, "a spreadsheet", "una hoja de cálculo", l, (x) => (l === "en" ? `the spreadsheet ${x}` : `la hoja de cálculo ${x}`)) },
  web_search: { name: ["Search the web", "Buscar en la web"], verb: { en: ["Searches", "search", "Searched"], es: ["Busca", "buscar", "Buscó"] }, what: (t, l) => (l === "en" ? `the web${t ? ` for ${quoted(t)}` : ""}` : `${t ? `${quoted(t)} ` : ""}en la web`) },
};

/** The tools every run knows, in the order a picker offers them. */
export const CATALOGUE_TOOLS: readonly string[] = Object.keys(TOOLS);

// The member's own programs name their tools their own way; each is read as the tool it matches.
const ALIASES: Record<string, string> = {
  read: "read_file",
  write: "write_file",
  edit: "edit_file",
  multiedit: "edit_file",
  ls: "list_dir",
  websearch: "web_search",
};

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function text(v: unknown): string | null {
  return typeof v === "string" && v.trim() !== "" ? v.trim() : null;
}

/** The file, command or record a call names, as the member would recognise it. */
export function callTarget(input: unknown): string | null {
  if (typeof input === "string") return text(input);
  if (!isObject(input)) return null;
  for (const key of ["path", "file_path", "relative_path", "cmd", "command", "pattern", "query", "deal", "slug", "city", "name"]) {
    const found = text(input[key]);
    if (found !== null) return found.length > 160 ? `${found.slice(0, 159)}…` : found;
  }
  return null;
}

/** A tool-server tool's name read as words: "get_issue" is "get issue". */
function words(name: string): string {
  return name.replace(/[_-]+/g, " ").replace(/([a-z])([A-Z])/g, "$1 $2").trim().toLowerCase();
}

function serverTool(tool: string): { server: string; name: string } | null {
  if (tool.startsWith("mcp__")) {
    const [server, ...rest] = tool.slice("mcp__".length).split("__");
    if (server && rest.length > 0) return { server: words(server), name: words(rest.join(" ")) };
  }
  return null;
}

/** The tool a name stands for: one of the catalogue's, or the name itself when it is none of them. */
export function canonicalTool(tool: string): string {
  return TOOLS[tool] ? tool : ALIASES[tool.toLowerCase()] ?? tool.toLowerCase();
}

/** The display name of a tool in the member's language. */
export function toolName(tool: string, lang: Language): string {
  return callWords(tool, null, lang).name;
}

/** What one call does, in the member's language. */
export function callWords(tool: string, input: unknown, lang: Language): CallWords {
  const entry = TOOLS[canonicalTool(tool)];
  const target = callTarget(input);
  const index = lang === "en" ? 0 : 1;
  if (entry) {
    const [does, to, did] = entry.verb[lang];
    const what = entry.what(target, lang);
    return { name: entry.name[index], does: `${does} ${what}`, to: `${to} ${what}`, did: `${did} ${what}` };
  }
  const served = serverTool(tool);
  const name = served
    ? lang === "en"
      ? `${quoted(served.name)} from the ${served.server} tool server`
      : `${quoted(served.name)} del servidor de herramientas ${served.server}`
    : quoted(words(tool) || tool);
  return lang === "en"
    ? { name: served ? name : `The tool ${name}`, does: `Uses ${name}`, to: `use ${name}`, did: `Used ${name}` }
    : { name: served ? name : `La herramienta ${name}`, does: `Usa ${name}`, to: `usar ${name}`, did: `Usó ${name}` };
}
