// Names come from files and folders others may have named: a control character, or one that
// reorders text (a right-to-left override shows "plan\u202Edm.txt" as "plantxt.md"), must not act
// on the page. Each such character is shown as its escape instead, so the name reads as it is.

// C0 and C1 controls, the soft hyphen, and the invisible and direction-changing format characters.
const INERT = /[\u0000-\u001F\u007F-\u009F\u00AD\u061C\u180E\u200B-\u200F\u2028-\u202E\u2060-\u206F\uFEFF\uFFF9-\uFFFB\u{E0000}-\u{E007F}]/gu;

function escape(char: string): string {
  const code = char.codePointAt(0) ?? 0;
  const hex = code.toString(16).toUpperCase();
  return code > 0xffff ? `\\u{${hex}}` : `\\u${hex.padStart(4, "0")}`;
}

/** The name as shown: every control, invisible or direction character as a visible escape. */
export function inertName(name: string): string {
  return name.replace(INERT, escape);
}
