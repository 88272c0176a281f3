import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MarkedSentence } from "./MarkedSentence";

describe("a sentence with back-quoted names", () => {
  it.each([
    ["I could not run the `read_file` tool.", "I could not run the read_file tool.", ["read_file"]],
    ["Run `npm test`, then `npm run build`.", "Run npm test, then npm run build.", ["npm test", "npm run build"]],
    ["No names here.", "No names here.", []],
    // A quote without its pair, or a pair with nothing or a line break inside, is not a name.
    ["It's a `lone quote.", "It's a `lone quote.", []],
    ["Empty `` marks stay.", "Empty `` marks stay.", []],
    ["`a\nb` spans lines", "`a\nb` spans lines", []],
  ])("%s", (text, shown, names) => {
    const { container } = render(<MarkedSentence text={text} />);
    expect(container.textContent).toBe(shown);
    expect(Array.from(container.querySelectorAll("code")).map((c) => c.textContent)).toEqual(names);
  });
});
