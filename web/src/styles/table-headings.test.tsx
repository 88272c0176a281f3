import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// The shared sheets applied for real: a column's caption and a row's heading are both <th>, and
// only the caption is drawn as small capitals.
const read = (name: string) => readFileSync(resolve(import.meta.dirname, name), "utf8");

afterEach(() => {
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("a table's headings", () => {
  it.each(["table", "matrix"])("in a .%s keep a row's heading as written and caption only the columns", (kind) => {
    const style = document.createElement("style");
    style.textContent = read("base.css") + read("components.css");
    document.head.append(style);
    document.body.innerHTML = `<table class="${kind}"><thead><tr><th>Account</th></tr></thead><tbody><tr><th scope="row">Team login</th><td>x</td></tr></tbody></table>`;
    const [column, row] = [...document.querySelectorAll("th")].map((th) => getComputedStyle(th));
    expect(column.textTransform).toBe("uppercase");
    expect(row.textTransform).toBe("none");
    expect(row.fontSize).not.toBe(column.fontSize);
  });
});
