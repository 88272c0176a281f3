/**
 * A value the interface has no label for, as readable words: "needs_reauth" → "Needs reauth",
 * "m-and-a-buy" → "M and a buy". Better than the raw key; a label table should still name it.
 */
export function humanise(value: string): string {
  const words = value
    .replace(/([a-z])([A-Z])/g, "$1 $2")
    .replace(/[_\-.:/]+/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
  return words ? words[0].toUpperCase() + words.slice(1) : value;
}

/** The label a table gives `value`, else the value as readable words. */
export function labelOf(table: Readonly<Record<string, string>>, value: string | null | undefined): string {
  if (value == null || value === "") return "";
  return Object.prototype.hasOwnProperty.call(table, value) ? table[value] : humanise(value);
}

/** The label a table gives `key`, else `otherwise`; keys the table only inherits ("constructor") are not labels. */
export function labelOr<T>(table: Readonly<Record<string, string>>, key: string, otherwise: T): string | T {
  return Object.hasOwn(table, key) ? table[key] : otherwise;
}
