import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// The stylesheets the onboarding loads, applied for real in the test document.
const read = (path: string) => readFileSync(resolve(import.meta.dirname, path), "utf8");
const SHEETS = ["base.css", "components.css", "layout.css", "pages.css"];

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("a choice card's pill", () => {
  it("is as wide as its words at the card's start, not stretched across the card", () => {
    const style = document.createElement("style");
    style.textContent = SHEETS.map(read).join("\n");
    document.head.append(style);
    document.body.innerHTML = `<div class="choice-grid"><button type="button" class="choice-card"><strong>Voice notes</strong><span class="badge">Coming soon</span></button></div>`;
    const card = getComputedStyle(document.querySelector(".choice-card") as HTMLElement);
    // The card lays its parts out in a column that stretches them, so the pill must opt out.
    expect([card.display, card.flexDirection]).toEqual(["flex", "column"]);
    const pill = getComputedStyle(document.querySelector(".badge") as HTMLElement);
    expect(pill.alignSelf).toBe("flex-start");
    expect(pill.marginLeft).toBe("0px");
  });
});
