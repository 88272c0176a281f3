import { existsSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

// What the window loads before its first paint is the entry and everything it imports statically;
// the bundler puts exactly that in the first chunk. These cases read the import statements of
// the sources, so a static import that drags a page, a desk or a heavy library into the first
// load fails here before it shows in the build's sizes.

const src = resolve(import.meta.dirname, "..");

// Static imports and re-exports; `import type` and `export type` leave nothing behind.
const STATIC = /(?:^|[\n;])\s*(?:import|export)\s+(type\s+)?(?:[\w*{}\s,$]+?\s+from\s+)?["']([^"']+)["']/g;
const DYNAMIC = /\bimport\(\s*["']([^"']+)["']\s*\)/g;

function resolveLocal(from: string, specifier: string): string | null {
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
    if (/\.tsx?$/.test(candidate) && existsSync(candidate)) return candidate;
  }
  return null;
}

function strippedSource(file: string): string {
  return readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:])\/\/.*$/gm, "$1");
}

/** The local modules and the packages a module reaches through static imports. */
function staticGraph(entry: string) {
  const modules = new Set<string>();
  const packages = new Set<string>();
  const visit = (file: string) => {
    if (modules.has(file)) return;
    modules.add(file);
    for (const [, typeOnly, specifier] of strippedSource(file).matchAll(STATIC)) {
      if (typeOnly) continue;
      if (!specifier.startsWith(".")) {
        packages.add(specifier.startsWith("@") ? specifier.split("/").slice(0, 2).join("/") : specifier.split("/")[0]);
        continue;
      }
      const target = resolveLocal(file, specifier);
      if (target) visit(target);
    }
  };
  visit(entry);
  return { modules: [...modules].map((m) => relative(src, m)), packages: [...packages] };
}

function dynamicTargets(file: string): string[] {
  return [...strippedSource(file).matchAll(DYNAMIC)].map(([, specifier]) => resolveLocal(file, specifier)).filter((m): m is string => m !== null).map((m) => relative(src, m));
}

describe("the window's first load", () => {
  const first = staticGraph(join(src, "main.tsx"));

  it("reads the entry's imports (the walk itself works)", () => {
    expect(first.modules).toEqual(expect.arrayContaining(["App.tsx", "shell/ShellFrame.tsx", "routing/routes.tsx"]));
    expect(first.packages).toEqual(expect.arrayContaining(["react", "react-dom"]));
  });

  it("holds no page and no desk: each loads when it opens", () => {
    const pages = dynamicTargets(join(src, "routing/routes.tsx"));
    expect(pages.length).toBeGreaterThan(20);
    expect(first.modules.filter((m) => pages.includes(m))).toEqual([]);
    expect(first.modules.filter((m) => m.startsWith("desks/"))).toEqual([]);
  });

  it("holds none of the primitives that draw only once reached, nor the building-block index", () => {
    expect(first.packages.filter((p) => p.startsWith("@radix-ui/") || ["react-markdown", "remark-gfm", "pdfjs-dist"].includes(p))).toEqual([]);
    expect(first.modules).not.toContain("components/ui.tsx");
  });

  it("holds not the Spanish of the back end's sentences, which a Spanish page loads after its first paint", () => {
    expect(first.modules).toContain("lib/backend-sentence.ts");
    expect(first.modules).not.toContain("lib/backend-sentences.ts");
  });
});

describe("a desk page", () => {
  it("carries none of the desks' canvases, which load with the desk that shows them", () => {
    const canvases = dynamicTargets(join(src, "pages/desk/canvases.ts"));
    expect(canvases.length).toBeGreaterThan(10);
    const desk = staticGraph(join(src, "pages/DeskPage.tsx"));
    expect(desk.modules.filter((m) => canvases.includes(m))).toEqual([]);
  });
});
