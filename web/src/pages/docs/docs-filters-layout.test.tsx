import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// The base sheet and the page's sheet applied for real: whichever rule wins decides whether a
// filter may be squeezed narrower than its words.
const read = (path: string) => readFileSync(resolve(import.meta.dirname, path), "utf8");

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("the documents' filters", () => {
  it("keep each select as wide as its words and wrap the row rather than cut them off", () => {
    const style = document.createElement("style");
    style.textContent = read("../../styles/base.css") + read("docs.css");
    document.head.append(style);
    document.body.innerHTML = `<div class="row docs-filters" role="search"><input type="search" /><select><option>Todos los orígenes</option></select><select><option>Todos los tipos</option></select></div>`;
    const row = getComputedStyle(document.querySelector(".docs-filters") as HTMLElement);
    expect([row.display, row.flexWrap]).toEqual(["flex", "wrap"]);
    for (const select of document.querySelectorAll("select")) {
      const s = getComputedStyle(select);
      // Never shrunk below its content; its width is its words', not a fixed share of the row.
      expect(s.flexShrink).toBe("0");
      expect(s.flexBasis).toBe("auto");
      expect(s.width).toBe("auto");
    }
  });
});
