import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// The stylesheets applied for real in the test document, each theme's token values put in for
// the names (the document does not resolve custom properties itself), so the look compared is
// what the rules give a disabled button and a text field in that theme.

const read = (name: string) => readFileSync(resolve(import.meta.dirname, name), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
const tokens = read("tokens.css");

function tokenBlock(opening: string): Map<string, string> {
  const start = tokens.indexOf(opening);
  const body = tokens.slice(start + opening.length, tokens.indexOf("}", start));
  return new Map([...body.matchAll(/--([\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

const light = tokenBlock(":root {");
const THEMES = { light, dark: new Map([...light, ...tokenBlock(':root[data-theme="dark"] {')]) };

function withValues(css: string, values: Map<string, string>): string {
  let out = css;
  for (let pass = 0; pass < 5 && out.includes("var(--"); pass++) out = out.replace(/var\(--([\w-]+)\)/g, (whole, name: string) => values.get(name) ?? whole);
  return out;
}

function applyTheme(values: Map<string, string>) {
  const style = document.createElement("style");
  style.textContent = withValues(read("base.css") + read("components.css"), values);
  document.head.append(style);
}

function place<K extends keyof HTMLElementTagNameMap>(tag: K, set: (el: HTMLElementTagNameMap[K]) => void) {
  const el = document.createElement(tag);
  set(el);
  document.body.append(el);
  return getComputedStyle(el);
}

const rgb = (colour: string) => (/rgba?\((\d+), (\d+), (\d+)/.exec(colour) ?? []).slice(1).map(Number);
const fromHex = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
function contrast(a: string, b: string): number {
  const lum = (c: string) => {
    const [r, g, bl] = rgb(c).map((v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("a disabled button", () => {
  it.each(Object.entries(THEMES))("in the %s theme reads as a disabled button, not as a field or an available one", (_theme, values) => {
    applyTheme(values);
    const field = place("input", (el) => (el.type = "text"));
    // The theme's values reached the field: the comparisons below are between real colours.
    expect(rgb(field.backgroundColor)).toEqual(fromHex(values.get("surface-1") ?? ""));
    for (const kind of ["primary", "secondary", "danger"]) {
      const enabled = place("button", (el) => (el.className = `btn btn-${kind}`));
      const off = place("button", (el) => {
        el.className = `btn btn-${kind}`;
        el.disabled = true;
      });
      // Not the field's white box: another fill, no field border.
      expect(rgb(off.backgroundColor), kind).not.toEqual(rgb(field.backgroundColor));
      expect(rgb(off.borderTopColor), kind).not.toEqual(rgb(field.borderTopColor));
      // Not the available button either, and its words still legible on its fill.
      expect(rgb(off.color), kind).not.toEqual(rgb(enabled.color));
      expect(contrast(off.color, off.backgroundColor), kind).toBeGreaterThanOrEqual(3);
    }
  });

  it.each(Object.entries(THEMES))("drawn without a class looks, in the %s theme, as the classed ones do when disabled", (_theme, values) => {
    applyTheme(values);
    const classed = place("button", (el) => {
      el.className = "btn btn-secondary";
      el.disabled = true;
    });
    const bare = place("button", (el) => (el.disabled = true));
    const look = (s: CSSStyleDeclaration) => [s.backgroundColor, s.borderTopColor, s.color, s.opacity, s.cursor];
    expect(look(bare)).toEqual(look(classed));
  });

  it("keeps its kind's look while busy, the spinner saying it is working", () => {
    applyTheme(THEMES.light);
    const busy = place("button", (el) => {
      el.className = "btn btn-primary";
      el.disabled = true;
      el.setAttribute("aria-busy", "true");
    });
    const enabled = place("button", (el) => (el.className = "btn btn-primary"));
    expect(busy.backgroundColor).toBe(enabled.backgroundColor);
  });
});
