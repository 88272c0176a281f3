import { describe, expect, it } from "vitest";
import { advancedTexts, connectorTexts, linearTexts } from "./connector-texts";
import { ownCallsTexts } from "./own-calls-texts";

// Where a key or a secret goes is said in the member's words: the workspace's service, never the
// back end's name for it ("the runtime").
const TABLES = { ownCallsTexts, connectorTexts, linearTexts, advancedTexts };

/** Every text of a table as it reads, functions given sample values. */
function texts(table: Record<string, unknown>): [string, string][] {
  return Object.entries(table).flatMap(([key, value]): [string, string][] => {
    if (typeof value === "string") return [[key, value]];
    if (typeof value !== "function") return [];
    try {
      return [[key, String(value("Ana", "Ana", "Ana"))]];
    } catch {
      return [[key, String(value(1, 1, 1))]];
    }
  });
}

describe("where a key goes, in the member's words", () => {
  it.each(Object.entries(TABLES).flatMap(([name, table]) => (["en", "es"] as const).map((language) => [name, language, table[language]] as const)))(
    "%s in %s never says “runtime”",
    (_name, _language, table) => {
      const said = texts(table as unknown as Record<string, unknown>);
      expect(said.length).toBeGreaterThan(5);
      expect(said.filter(([, text]) => /\bruntime\b/i.test(text))).toEqual([]);
    },
  );
});
