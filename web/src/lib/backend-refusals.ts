import fs from "node:fs";
import path from "node:path";

// The back end's refusals as its C++ sources write them, for the test that keeps the Spanish table
// whole. Deliberately plain text matching, not a parser:
// - an error maker is a text kind of IpcError (`IpcError::runtime(`, `IpcError::mcp(`, …) or a
//   one-line helper that takes a string and hands it to one (`IpcError refusal(std::string s) {
//   return IpcError::runtime(…`);
// - its refusal is the first argument when that is a string literal (adjacent literals joined), a
//   `fmt::format(` or `std::string(` of one, or a `kName` constant defined as a literal in src/;
// - a `{…}` of fmt is a value the back end puts in; a literal followed by `+` ends in one;
// - a refusal is `said` (marked as a sentence for a person, shown as it is) when its maker is
//   `IpcError::sentence(IpcError::Kind::…, ` or a helper that hands its string to that.
// Texts built any other way (in pieces across helpers, from another error's display) are not found.

const TEXT_KINDS = [
  "runtime",
  "shell",
  "tenant",
  "mcp",
  "audit",
  "personal_memory",
  "diagnostics",
  "delivery_unknown",
  "edge_attestation_refused",
  "quota_exhausted",
  "needs_reauth",
  "max_pool_exhausted",
  "folder_not_allowed",
];

const LITERALS = String.raw`(?:"(?:[^"\\]|\\.)*"\s*)+`;

export interface Refusal {
  text: string;
  file: string;
  /** Marked by the back end as a sentence written for a person. */
  said: boolean;
}

const SENTENCE_MAKER = String.raw`IpcError::sentence\(\s*IpcError::Kind::\w+,\s*`;

function sourceFiles(root: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const at = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(at);
      else if (/\.(cpp|h)$/.test(entry.name)) found.push(at);
    }
  };
  walk(root);
  return found.sort();
}

/** The text of adjacent C++ string literals, with the escapes the sources use undone. */
function literalText(literals: string): string {
  return [...literals.matchAll(/"((?:[^"\\]|\\.)*)"/g)]
    .map((m) => m[1])
    .join("")
    .replace(/\\u([0-9a-fA-F]{4})/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)))
    .replace(/\\(["'\\])/g, "$1")
    .replace(/\\n/g, "\n");
}

/** Every refusal an error maker in the sources under `root` is handed, once each. */
export function backendRefusals(root: string): Refusal[] {
  const sources = sourceFiles(root).map((file) => ({ file: path.relative(root, file), text: fs.readFileSync(file, "utf8") }));
  const kinds = TEXT_KINDS.join("|");

  // Each helper's name, with the files where it hands its string on as a marked sentence.
  const helpers = new Map<string, Set<string>>();
  const helper = new RegExp(
    String.raw`IpcError\s+(\w+)\(\s*(?:const\s+)?std::string(?:_view)?\s*&?\s*\w+\s*\)\s*\{\s*return\s+(IpcError::(?:${kinds})\(|${SENTENCE_MAKER})`,
    "g",
  );
  const constants = new Map<string, string[]>();
  const constant = new RegExp(String.raw`constexpr\s+(?:std::string_view|const\s+char\s*\*|char\s+\w+\[\])\s*(k[A-Z]\w*)(?:\[\])?\s*=\s*(${LITERALS});`, "g");
  for (const { file, text } of sources) {
    for (const m of text.matchAll(helper)) {
      const marking = helpers.get(m[1]) ?? new Set<string>();
      if (m[2].startsWith("IpcError::sentence")) marking.add(file);
      helpers.set(m[1], marking);
    }
    for (const m of text.matchAll(constant)) constants.set(m[1], [...(constants.get(m[1]) ?? []), literalText(m[2])]);
  }

  const makers = [
    `IpcError::(?:${kinds})\\(`,
    SENTENCE_MAKER,
    ...[...helpers.keys()].map((name) => String.raw`(?<![\w:.])${name}\(`),
  ].join("|");
  const call = new RegExp(
    String.raw`(${makers})\s*(?:fmt::format\(\s*(?:fmt::runtime\(\s*)?|std::string(?:_view)?\(\s*)?(?:(${LITERALS})(\+)?|(?:[\w:]+::)?(k[A-Z]\w*)\b)`,
    "g",
  );
  const found = new Map<string, Refusal>();
  for (const { file, text } of sources) {
    for (const m of text.matchAll(call)) {
      const maker = m[1];
      const said = maker.startsWith("IpcError::sentence") || helpers.get(maker.slice(0, -1))?.has(file) === true;
      const texts = m[2] !== undefined ? [literalText(m[2]) + (m[3] ? "{}" : "")] : (constants.get(m[4]) ?? []);
      for (const refusal of texts) {
        const known = found.get(refusal);
        if (!known) found.set(refusal, { text: refusal, file, said });
        else if (said) known.said = true;
      }
    }
  }
  return [...found.values()];
}

/** The refusal with each value hole filled by a plain word, as `readable` would meet it. */
export function withSampleValues(text: string): string {
  return text.replace(/\{[^{}]*\}/g, "X");
}
