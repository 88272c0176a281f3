import { describe, expect, it } from "vitest";

// Spanish names this computer one way: "este equipo", as Connect and the route picker say it. A
// second word for the same thing reads as two different machines.
const sources = import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.*", "!../test/**"], {
  eager: true,
  query: "?raw",
  import: "default",
});

describe("Spanish words", () => {
  it("call this computer “equipo”, never “ordenador”", () => {
    const files = Object.entries(sources);
    expect(files.some(([, text]) => text.includes("este equipo"))).toBe(true);
    const stray = files.flatMap(([file, text]) => text.split("\n").flatMap((line, i) => (/ordenador/i.test(line) ? [`${file}:${i + 1}`] : [])));
    expect(stray).toEqual([]);
  });

  it("call a desk “mesa”, never “escritorio” (the desktop application stays “de escritorio”)", () => {
    const files = Object.entries(sources);
    expect(files.some(([, text]) => text.includes("mesa de ventas"))).toBe(true);
    const stray = files.flatMap(([file, text]) =>
      text.split("\n").flatMap((line, i) => (/escritorio/i.test(line.replace(/aplicación de escritorio/gi, "")) ? [`${file}:${i + 1}`] : [])),
    );
    expect(stray).toEqual([]);
  });
});

