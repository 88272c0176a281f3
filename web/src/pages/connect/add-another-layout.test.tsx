import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// The sheets the Connect page loads, applied for real: whichever rule wins decides whether the
// button may be pushed past the card's edge.
const read = (path: string) => readFileSync(resolve(import.meta.dirname, path), "utf8");
const SHEETS = ["../../styles/base.css", "../../styles/components.css", "../../styles/pages.css"];

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("adding another account on a connector card", () => {
  it("lets the button drop under the name field rather than run past a narrow card's edge", () => {
    const style = document.createElement("style");
    style.textContent = SHEETS.map(read).join("\n");
    document.head.append(style);
    document.body.innerHTML = `<div class="connector-card"><form class="row add-another"><div class="field"><label for="n">Name</label><input id="n" /></div><button class="btn btn-secondary">Add another account</button></form></div>`;
    const form = getComputedStyle(document.querySelector(".add-another") as HTMLElement);
    expect(form.flexWrap).toBe("wrap");
    const field = getComputedStyle(document.querySelector(".add-another .field") as HTMLElement);
    // The field gives way down to its floor, never wider than the card allows.
    expect([field.flexShrink, field.minWidth]).toEqual(["1", "0px"]);
    expect(getComputedStyle(document.querySelector(".add-another .btn") as HTMLElement).flexShrink).toBe("0");
  });
});
