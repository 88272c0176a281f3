// Names come from files and folders others may have named: a control character, or one that
// reorders text (a right-to-left override shows "plan\u202Edm.txt" as "plantxt.md"), must not act
// on the page. Each such character is shown as its escape instead, so the name reads as it is.
// A joiner stays where the name's script or emoji needs it, as in a name the back end keeps (its
// given-names rule), and so does a direction mark that closes a run of its own direction.
import { JOINING_SCRIPTS, JOINS_BACKWARD, JOINS_FORWARD, VIRAMAS } from "./joining-data";

// C0 and C1 controls, the soft hyphen, and the invisible and direction-changing format characters.
const INERT = /[\u0000-\u001F\u007F-\u009F\u00AD\u061C\u180E\u200B-\u200F\u2028-\u202E\u2060-\u206F\uFEFF\uFFF9-\uFFFB\u{E0000}-\u{E007F}]/u;

const ZWNJ = "\u200C";
const ZWJ = "\u200D";
const LRM = "\u200E";
const RLM = "\u200F";

const VIRAMA = new RegExp(`^[${VIRAMAS}]$`, "u");
const FORWARD = new RegExp(`^[${JOINS_FORWARD}]$`, "u");
const BACKWARD = new RegExp(`^[${JOINS_BACKWARD}]$`, "u");
const LETTER = /^\p{L}$/u;
const PICTOGRAPH = /^\p{Extended_Pictographic}$/u;
const EMOJI_TAIL = /^[\uFE0F\p{Emoji_Modifier}]$/u;

// A pattern per script name, leaving out a name the browser's Unicode data does not know yet.
function scriptPatterns(names: readonly string[]): RegExp[] {
  return names.flatMap((name) => {
    try {
      return [new RegExp(`^\\p{Script=${name}}$`, "u")];
    } catch {
      return [];
    }
  });
}
const JOINING = scriptPatterns(JOINING_SCRIPTS);
// The scripts written right to left: a letter of one is a strong right-to-left character.
const RIGHT_TO_LEFT = scriptPatterns([
  "Hebrew", "Arabic", "Syriac", "Thaana", "Nko", "Samaritan", "Mandaic", "Adlam", "Hanifi_Rohingya",
  "Mende_Kikakui", "Yezidi", "Old_South_Arabian", "Old_North_Arabian", "Avestan", "Imperial_Aramaic",
  "Inscriptional_Pahlavi", "Inscriptional_Parthian", "Kharoshthi", "Lydian", "Manichaean", "Nabataean",
  "Old_Hungarian", "Old_Sogdian", "Sogdian", "Old_Uyghur", "Palmyrene", "Phoenician", "Psalter_Pahlavi",
  "Elymaic", "Chorasmian", "Hatran", "Cypriot", "Meroitic_Cursive", "Meroitic_Hieroglyphs",
]);

function sameScript(a: string, b: string): boolean {
  return JOINING.some((script) => script.test(a) && script.test(b));
}

// The pictograph an emoji element ends with before `at`, past its presentation selector and
// skin-tone modifier; "" when none stands there.
function emojiBefore(chars: string[], at: number): string {
  let i = at;
  while (i > 0 && EMOJI_TAIL.test(chars[i - 1])) i -= 1;
  return i > 0 ? chars[i - 1] : "";
}

// A joiner inside an emoji sequence, after a virama before a letter of its script, or between two
// letters of a joining script that join it: where it changes how the name is drawn.
function joinerInPlace(chars: string[], at: number): boolean {
  if (at === 0 || at + 1 >= chars.length) return false;
  const before = chars[at - 1];
  const after = chars[at + 1];
  if (chars[at] === ZWJ && PICTOGRAPH.test(emojiBefore(chars, at)) && PICTOGRAPH.test(after)) return true;
  if (VIRAMA.test(before) && LETTER.test(after) && sameScript(before, after)) return true;
  return FORWARD.test(before) && BACKWARD.test(after) && sameScript(before, after);
}

function isRightToLeft(char: string): boolean {
  return LETTER.test(char) && RIGHT_TO_LEFT.some((script) => script.test(char));
}

// A direction mark whose nearest letter before it runs its way: it closes that run (a Hebrew
// word's punctuation stays with it) and reorders nothing else. A page reads left to right, so a
// left-to-right mark does something only in a name that holds right-to-left letters too.
function markInPlace(chars: string[], at: number): boolean {
  for (let i = at - 1; i >= 0; i -= 1) {
    if (!LETTER.test(chars[i])) continue;
    if (chars[at] === RLM) return isRightToLeft(chars[i]);
    return !isRightToLeft(chars[i]) && chars.some(isRightToLeft);
  }
  return false;
}

function inPlace(chars: string[], at: number): boolean {
  const c = chars[at];
  if (c === ZWJ || c === ZWNJ) return joinerInPlace(chars, at);
  if (c === LRM || c === RLM) return markInPlace(chars, at);
  return false;
}

function escape(char: string): string {
  const code = char.codePointAt(0) ?? 0;
  const hex = code.toString(16).toUpperCase();
  return code > 0xffff ? `\\u{${hex}}` : `\\u${hex.padStart(4, "0")}`;
}

/** The name as shown: every control, invisible or direction character the name does not need as a visible escape. */
export function inertName(name: string): string {
  const chars = [...name];
  return chars.map((c, at) => (INERT.test(c) && !inPlace(chars, at) ? escape(c) : c)).join("");
}
