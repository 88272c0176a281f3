// The back end writes its refusals in English. On a Spanish page a refusal it already worded for a
// person reads in Spanish through the table; a template's `{}` holes take the values the back end put
// in, each itself translated when the table knows it (a field's name, a runtime refusal).
// The table is a large part of the interface's code and only Spanish pages read it, so it loads
// after the first paint, once the language is Spanish; until then a refusal reads as the general
// Spanish sentence.

type Table = typeof import("./backend-sentences");

let loaded: Table | null = null;
let loading: Promise<void> | null = null;

/** Loads the Spanish of the back end's sentences; every later call shares the first load. */
export function loadBackendSentences(): Promise<void> {
  loading ??= import("./backend-sentences").then((table) => {
    loaded = table;
    compiled = null;
  });
  return loading;
}

interface Template {
  pattern: RegExp;
  spanish: string;
}

const HOLE = /\{[^{}]*\}/g;

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

let compiled: { exact: Map<string, string>; templates: Template[] } | null = null;

function table() {
  if (compiled) return compiled;
  if (!loaded) return null;
  const { backendSentences } = loaded;
  const exact = new Map<string, string>();
  const templates: Template[] = [];
  for (const [english, spanish] of Object.entries(backendSentences)) {
    if (!HOLE.test(english)) {
      exact.set(key(english), spanish);
      continue;
    }
    HOLE.lastIndex = 0;
    const source = english.split(HOLE).map(escape).join("(.+?)");
    templates.push({ pattern: new RegExp(`^${source}$`, "is"), spanish });
  }
  // The template with the most fixed words wins, so "{} call failed: {}" never takes a longer sentence.
  const fixed = (t: Template) => t.pattern.source.replace(/\(\.\+\?\)/g, "").length;
  templates.sort((a, b) => fixed(b) - fixed(a));
  compiled = { exact, templates };
  return compiled;
}

/** Case of the first letter and a closing full stop are the back end's whim, not part of the sentence. */
function key(text: string): string {
  return text.trim().replace(/[.]$/, "").toLowerCase();
}

function fill(spanish: string, values: string[], depth: number): string {
  let next = 0;
  return spanish.replace(/\{(\d*)\}/g, (_, at: string) => {
    const value = values[at === "" ? next++ : Number(at)] ?? "";
    return spanishValue(value, depth + 1);
  });
}

function spanishValue(value: string, depth: number): string {
  return loaded?.backendWords[value] ?? (depth < 3 ? lookup(value, depth) : null) ?? value;
}

function lookup(message: string, depth: number): string | null {
  const compiledTable = table();
  if (!compiledTable) return null;
  const { exact, templates } = compiledTable;
  const text = message.trim();
  const whole = exact.get(key(text));
  if (whole !== undefined) return whole;
  const bare = text.replace(/[.]$/, "");
  for (const { pattern, spanish } of templates) {
    const match = pattern.exec(text) ?? pattern.exec(bare);
    if (match) return fill(spanish, match.slice(1), depth);
  }
  return null;
}

/** The Spanish of a refusal the back end worded for a person, or null when the table lacks it. */
export function spanishOfBackendSentence(message: string): string | null {
  const said = lookup(message, 0);
  if (said === null) return null;
  const sentence = said[0].toUpperCase() + said.slice(1);
  return /[.!?…]$/.test(sentence) ? sentence : `${sentence}.`;
}
