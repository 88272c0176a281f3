import { describe, expect, it } from "vitest";

// Every text table of the interface holds both languages with the same entries; a Spanish entry
// left empty or a function with a different shape would show the member a blank or a crash.
const tables = import.meta.glob<Record<string, unknown>>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.*", "!../test/**"], {
  eager: true,
});

function textTables(): [string, { en: Record<string, unknown>; es: Record<string, unknown> }][] {
  const found: [string, { en: Record<string, unknown>; es: Record<string, unknown> }][] = [];
  for (const [file, module] of Object.entries(tables)) {
    for (const [name, value] of Object.entries(module)) {
      const table = value as { en?: unknown; es?: unknown } | null;
      if (table && typeof table === "object" && typeof table.en === "object" && typeof table.es === "object") {
        found.push([`${file}#${name}`, value as { en: Record<string, unknown>; es: Record<string, unknown> }]);
      }
    }
  }
  return found;
}

// The sources themselves, to count the tables they define.
const sources = import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.*", "!../test/**", "!./locale.tsx"], {
  eager: true,
  query: "?raw",
  import: "default",
});

describe("text tables", () => {
  const found = textTables();

  it("are every table the sources define, each exported so this check reaches it", () => {
    const defined = Object.values(sources).reduce((n, text) => n + (text.match(/\bdefineTexts\(/g)?.length ?? 0), 0);
    expect(defined).toBeGreaterThanOrEqual(15);
    expect(found.length).toBe(defined);
  });

  it.each(found)("%s has the same entries in English and Spanish, none empty", (_name, table) => {
    expect(Object.keys(table.es).sort()).toEqual(Object.keys(table.en).sort());
    for (const language of [table.en, table.es]) {
      for (const [key, value] of Object.entries(language)) {
        if (typeof value === "function") {
          const sample = value(...Array.from({ length: value.length }, (_, i) => (i === 0 ? "x" : 2)));
          expect(typeof sample, key).toBe("string");
          expect((sample as string).length, key).toBeGreaterThan(0);
          expect(value.length, key).toBe((table.en[key] as (...a: unknown[]) => string).length);
        } else {
          expect(typeof value, key).toBe("string");
          expect((value as string).trim().length, key).toBeGreaterThan(0);
        }
      }
    }
  });
});
