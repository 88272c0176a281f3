// The interface's own import graph, read from its sources: which files a file imports (static
// imports, re-exports and lazy imports alike), so a check can follow what a page really loads.

const SPECIFIER =
  /(?:\bimport\s+(?:type\s+)?(?:[\w*{}\s,$]+?\s+from\s+)?|\bexport\s+(?:type\s+)?(?:\*(?:\s+as\s+\w+)?|\{[^}]*\})\s+from\s+|\bimport\s*\(\s*)["']([^"']+)["']/g;

/** The relative specifiers a source names; packages are outside the graph. */
export function importedSpecifiers(source: string): string[] {
  const withoutComments = source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'`])\/\/.*$/gm, "$1");
  return [...withoutComments.matchAll(SPECIFIER)].map((m) => m[1]).filter((s) => s.startsWith("."));
}

function normalise(path: string): string {
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") out.pop();
    else out.push(part);
  }
  return out.join("/");
}

/** The file a relative specifier names from `from`, among `files` (paths relative to one root). */
export function resolveImport(from: string, specifier: string, files: ReadonlySet<string>): string | null {
  const base = normalise(`${from.split("/").slice(0, -1).join("/")}/${specifier}`);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (files.has(candidate)) return candidate;
  }
  return null;
}

export type ImportGraph = Map<string, string[]>;

export function importGraph(sources: Readonly<Record<string, string>>): ImportGraph {
  const files = new Set(Object.keys(sources));
  const graph: ImportGraph = new Map();
  for (const [file, text] of Object.entries(sources)) {
    const targets = importedSpecifiers(text)
      .map((s) => resolveImport(file, s, files))
      .filter((t): t is string => t !== null);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

/** Every file reachable from the entries, the entries included; `stop` files are not entered. */
export function closure(graph: ImportGraph, entries: string[], stop: ReadonlySet<string> = new Set()): Set<string> {
  const seen = new Set<string>();
  const queue = [...entries];
  while (queue.length > 0) {
    const file = queue.pop()!;
    if (seen.has(file) || stop.has(file)) continue;
    seen.add(file);
    queue.push(...(graph.get(file) ?? []));
  }
  return seen;
}
