import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// The stylesheets the desk page loads, applied for real in the test document: what caps the task
// box's width is whatever rule of theirs wins, not what one rule says on its own.
const read = (path: string) => readFileSync(resolve(import.meta.dirname, path), "utf8");
const SHEETS = ["base.css", "components.css", "layout.css", "pages.css", "../desks/agent/composer.css"];

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("the desk composer", () => {
  it("takes the composer card's width rather than stopping at a line length inside it", () => {
    const style = document.createElement("style");
    style.textContent = SHEETS.map(read).join("\n");
    document.head.append(style);
    document.body.innerHTML = `<section class="card stack"><div class="task-field"><label>Task<textarea></textarea></label></div></section>`;
    const field = document.querySelector(".task-field") as HTMLElement;
    const label = document.querySelector("label") as HTMLElement;
    const box = document.querySelector("textarea") as HTMLElement;
    for (const el of [field, label]) {
      expect(getComputedStyle(el).maxWidth, el.tagName).toBe("none");
      expect(getComputedStyle(el).width, el.tagName).toBe("100%");
    }
    // The box itself fills its label, so the label's width is the box's.
    expect(getComputedStyle(box).maxWidth).not.toMatch(/rem|px/);
  });

  it("has its starting tasks share the card's row, no empty track left beside them", () => {
    const style = document.createElement("style");
    style.textContent = SHEETS.map(read).join("\n");
    document.head.append(style);
    document.body.innerHTML = `<section class="card stack"><section class="starting-tasks"><ul class="suggestions"><li></li></ul></section></section>`;
    // auto-fill keeps a wide card's unused tracks as blank columns; auto-fit folds them away.
    expect(getComputedStyle(document.querySelector(".suggestions") as HTMLElement).gridTemplateColumns).toMatch(/^repeat\(auto-fit,/);
  });

  it("sets the run's choices out side by side, each label over its select, as wide as its longest choice", () => {
    const style = document.createElement("style");
    style.textContent = SHEETS.map(read).join("\n");
    document.head.append(style);
    document.body.innerHTML = `<form class="stack"><div class="run-choices"><label>Write files<select></select></label><label>Model<select></select></label><p class="field-hint">Codex picks its own model.</p></div></form>`;
    const choices = getComputedStyle(document.querySelector(".run-choices") as HTMLElement);
    // A grid of fixed tracks cut the longer Spanish choices; the line wraps instead.
    expect([choices.display, choices.flexWrap]).toEqual(["flex", "wrap"]);
    for (const label of document.querySelectorAll("label")) {
      const s = getComputedStyle(label);
      // The words above the select, not beside it, so every choice starts on the same line.
      expect([s.display, s.flexDirection]).toEqual(["flex", "column"]);
      // Never narrower than its longest choice, except to fit the composer itself.
      expect([s.flexGrow, s.flexShrink, s.flexBasis]).toEqual(["0", "1", "max-content"]);
      expect(s.maxWidth).toBe("100%");
      expect(getComputedStyle(label.querySelector("select") as HTMLElement).width).toBe("100%");
    }
    // A hint takes a line of its own rather than a field's place.
    expect(getComputedStyle(document.querySelector(".field-hint") as HTMLElement).flexBasis).toBe("100%");
  });
});
