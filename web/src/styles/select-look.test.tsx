import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// A native one-line select and the Select component's trigger, styled by the real stylesheets with
// each theme's token values put in (the test document does not resolve custom properties itself).

const read = (name: string) => readFileSync(resolve(import.meta.dirname, name), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
const tokens = read("tokens.css");

function tokenBlock(opening: string): Map<string, string> {
  const start = tokens.indexOf(opening);
  const body = tokens.slice(start + opening.length, tokens.indexOf("}", start));
  return new Map([...body.matchAll(/--([\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

const light = tokenBlock(":root {");
const THEMES = { light, dark: new Map([...light, ...tokenBlock(':root[data-theme="dark"] {')]) };

function applyTheme(values: Map<string, string>) {
  let css = read("base.css") + read("components.css");
  for (let pass = 0; pass < 5 && css.includes("var(--"); pass++) css = css.replace(/var\(--([\w-]+)\)/g, (whole, name: string) => values.get(name) ?? whole);
  const style = document.createElement("style");
  style.textContent = css;
  document.head.append(style);
}

function place(html: string): CSSStyleDeclaration {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  const el = holder.firstElementChild as HTMLElement;
  document.body.append(el);
  return getComputedStyle(el);
}

const LOOK = [
  "backgroundImage",
  "backgroundPosition",
  "backgroundSize",
  "backgroundRepeat",
  "backgroundColor",
  "paddingTop",
  "paddingRight",
  "paddingBottom",
  "paddingLeft",
  "borderTopWidth",
  "borderTopColor",
  "borderRadius",
  "minHeight",
  "cursor",
] as const;
const look = (s: CSSStyleDeclaration) => Object.fromEntries(LOOK.map((k) => [k, s[k]]));

/** The selectors of every rule of the applied sheets that names `selector` in its list. */
function rulesNaming(selector: string): string[][] {
  const lists: string[][] = [];
  for (const sheet of [...document.styleSheets])
    for (const rule of [...sheet.cssRules]) {
      if (!(rule instanceof CSSStyleRule)) continue;
      const list = rule.selectorText.split(",").map((s) => s.trim());
      if (list.includes(selector)) lists.push(list);
    }
  return lists;
}

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("a select", () => {
  it.each(Object.entries(THEMES))("in the %s theme draws one chevron and one box, native or not", (_theme, values) => {
    applyTheme(values);
    const native = place("<select><option>One</option></select>");
    const trigger = place('<button type="button" class="select-trigger">One</button>');
    expect(look(trigger)).toEqual(look(native));
    // The chevron is the theme's, in its secondary text colour, and not the browser's arrow.
    const stroke = encodeURIComponent(values.get("text-2") ?? "?");
    expect(native.backgroundImage).toContain(`stroke='${stroke}'`);
    expect(native.getPropertyValue("appearance")).toBe("none");
  });

  it.each([
    ["hover", "select:hover:not(:disabled)", ".select-trigger:hover:not(:disabled)"],
    ["keyboard focus", "select:focus-visible", ".select-trigger:focus-visible"],
    ["disabled", "select:disabled", ".select-trigger:disabled"],
  ])("takes the same %s look, native or not", (_state, native, trigger) => {
    applyTheme(THEMES.light);
    const rules = rulesNaming(native);
    expect(rules.length).toBeGreaterThan(0);
    for (const list of rules) expect(list).toContain(trigger);
  });
});
