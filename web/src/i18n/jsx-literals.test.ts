import ts from "typescript";
import { describe, expect, it } from "vitest";

// A page shows only texts of the catalogue: words written straight into JSX (a text node, a
// string in braces, or a string given to a prop a person reads) would stay English on a Spanish
// page. Brand names and symbols read the same in both languages and are let through.
const ALLOWED = new Set([
  "Velmoria", // the product's name beside its mark
  "Claude", // the makers' product names on linked accounts
  "Codex",
  "· USD", // a currency code before an amount
]);

/** Props whose text a person reads or hears. */
const READ_PROPS = new Set(["aria-label", "aria-description", "title", "placeholder", "alt", "label", "legend", "hint", "text", "description", "retryLabel"]);

const sources = import.meta.glob<string>(["../**/*.tsx", "!../**/*.test.tsx", "!../test/**"], {
  eager: true,
  query: "?raw",
  import: "default",
});

/** True for a text with a word in it (two letters running), rather than punctuation or a symbol. */
function hasWords(text: string): boolean {
  return /\p{L}{2,}/u.test(text) && !ALLOWED.has(text.trim());
}

/**
 * The literal texts an expression puts on screen as it stands: a string, either side of a choice
 * or a fallback, and the fixed parts of a template. Strings handed to a call are the call's own
 * business (a key, a class name).
 */
function shownStrings(expression: ts.Expression): string[] {
  if (ts.isStringLiteral(expression) || ts.isNoSubstitutionTemplateLiteral(expression)) return [expression.text];
  if (ts.isTemplateExpression(expression)) return [expression.head.text, ...expression.templateSpans.map((span) => span.literal.text)];
  if (ts.isParenthesizedExpression(expression)) return shownStrings(expression.expression);
  if (ts.isConditionalExpression(expression)) return [...shownStrings(expression.whenTrue), ...shownStrings(expression.whenFalse)];
  if (ts.isBinaryExpression(expression)) {
    const op = expression.operatorToken.kind;
    if (op === ts.SyntaxKind.AmpersandAmpersandToken) return shownStrings(expression.right);
    if (op === ts.SyntaxKind.BarBarToken || op === ts.SyntaxKind.QuestionQuestionToken) return [...shownStrings(expression.left), ...shownStrings(expression.right)];
  }
  return [];
}

export function literalTexts(file: string, source: string): string[] {
  const found: string[] = [];
  const tree = ts.createSourceFile(file, source, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const at = (node: ts.Node) => `${file}:${tree.getLineAndCharacterOfPosition(node.getStart(tree)).line + 1}`;
  const visit = (node: ts.Node) => {
    if (ts.isJsxText(node) && hasWords(node.text)) found.push(`${at(node)} text ${JSON.stringify(node.text.trim())}`);
    if (ts.isJsxExpression(node) && node.expression && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) {
      for (const text of shownStrings(node.expression)) if (hasWords(text)) found.push(`${at(node)} text ${JSON.stringify(text)}`);
    }
    if (ts.isJsxAttribute(node) && READ_PROPS.has(node.name.getText(tree)) && node.initializer) {
      const value = node.initializer;
      const texts = ts.isStringLiteral(value) ? [value.text] : ts.isJsxExpression(value) && value.expression ? shownStrings(value.expression) : [];
      for (const text of texts) if (hasWords(text)) found.push(`${at(node)} ${node.name.getText(tree)} ${JSON.stringify(text)}`);
    }
    ts.forEachChild(node, visit);
  };
  visit(tree);
  return found;
}

describe("texts written into the pages", () => {
  it("finds words in text nodes, braces and read props, and lets symbols and brand names through", () => {
    const sample = [
      "const a = <p>Hello there</p>;",
      'const b = <p>{"Save changes"}</p>;',
      'const c = <button aria-label="Close panel" title={"More"} />;',
      'const d = <input placeholder="name@example.com" />;',
      "const e = <p>{t.ok} · — ×</p>;",
      'const f = <span className="muted" data-testid="row-title">{t.ok}</span>;',
      "const g = <span>Velmoria</span>;",
      'const h = <p>{busy ? "Saving" : t.save}</p>;',
      "const i = <p>{`${n} items left`}</p>;",
      'const j = <p title={name ?? "Untitled"}>{open && "Open now"}</p>;',
      'const k = <p className={busy ? "is-busy" : "idle"}>{format(x, "yyyy")}</p>;',
    ].join("\n");
    expect(literalTexts("sample.tsx", sample)).toEqual([
      'sample.tsx:1 text "Hello there"',
      'sample.tsx:2 text "Save changes"',
      'sample.tsx:3 aria-label "Close panel"',
      'sample.tsx:3 title "More"',
      'sample.tsx:4 placeholder "name@example.com"',
      'sample.tsx:8 text "Saving"',
      'sample.tsx:9 text " items left"',
      'sample.tsx:10 title "Untitled"',
      'sample.tsx:10 text "Open now"',
    ]);
  });

  it("are none: every text a page shows comes from a text table", () => {
    const found = Object.entries(sources).flatMap(([file, source]) => literalTexts(file, source));
    expect(Object.keys(sources).length).toBeGreaterThan(100);
    expect(found).toEqual([]);
  });
});
