// A calendar day typed as the member's language writes it. The browser's own date input reads typed
// digits differently in each engine (one fills the segment under the caret, another the next), so
// the interface reads the text itself: the order of day, month and year comes from `Intl` for the
// member's locale, and the value kept is the "YYYY-MM-DD" the records store.

export type DayPart = "day" | "month" | "year";

// An invalid day whose year is outside 1000 to 9999 carries the year as typed, so the field can say
// that rather than call the whole day off the calendar.
export type TypedDay =
  | { kind: "empty" }
  | { kind: "day"; iso: string }
  | { kind: "invalid" }
  | { kind: "invalid"; yearOutOfRange: string };

export const FIRST_YEAR = 1000;
export const LAST_YEAR = 9999;

const NUMERIC: Intl.DateTimeFormatOptions = { year: "numeric", month: "2-digit", day: "2-digit", timeZone: "UTC" };
const SAMPLE = Date.UTC(2027, 0, 15);

function numericFormat(tag: string): Intl.DateTimeFormat {
  try {
    return new Intl.DateTimeFormat(tag, NUMERIC);
  } catch {
    return new Intl.DateTimeFormat("en", NUMERIC);
  }
}

/** The order the locale writes a day's numbers in ("month, day, year" for en-US). */
export function dayOrder(tag: string): readonly DayPart[] {
  const parts = numericFormat(tag).formatToParts(SAMPLE);
  const order = parts.map((p) => p.type).filter((type): type is DayPart => type === "day" || type === "month" || type === "year");
  return order.length === 3 ? order : ["year", "month", "day"];
}

/** The day as "YYYY-MM-DD" when it exists on the calendar (no 31 February rolling into March). */
function calendarDay(year: number, month: number, day: number): string | null {
  if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1) return null;
  const probe = new Date(Date.UTC(year, month - 1, day));
  if (probe.getUTCMonth() !== month - 1 || probe.getUTCDate() !== day) return null;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${year}-${two(month)}-${two(day)}`;
}

// A two-digit year is the one of its century nearest today's year ("99" in 2027 is 1999, "50" is
// 2050); halfway, the past one.
function fullYear(digits: string, today: Date): number {
  if (digits.length !== 2) return Number(digits);
  const now = today.getFullYear();
  const near = Math.floor(now / 100) * 100 + Number(digits);
  const candidates = [near - 100, near, near + 100];
  return candidates.reduce((best, year) => {
    const gap = Math.abs(year - now);
    const bestGap = Math.abs(best - now);
    return gap < bestGap || (gap === bestGap && year < best) ? year : best;
  });
}

function fromParts(values: Record<DayPart, string>, today: Date): TypedDay {
  const { day, month, year } = values;
  if (day.length > 2 || month.length > 2 || year.length < 2 || !/^\d+$/.test(day + month + year)) return { kind: "invalid" };
  if (year.length > 2) {
    const typed = Number(year);
    // A year of three or five digits, or one before 1000, is no year the calendar here keeps.
    if (typed < FIRST_YEAR || typed > LAST_YEAR || year.length !== 4) return { kind: "invalid", yearOutOfRange: year };
  }
  const iso = calendarDay(fullYear(year, today), Number(month), Number(day));
  return iso ? { kind: "day", iso } : { kind: "invalid" };
}

/**
 * Reads what the member typed. Digits alone are read in the locale's order, two for the day and the
 * month and four (or two) for the year ("01152027" is 15 January 2027 in en-US, "15012027" in es);
 * separated numbers ("1/15/2027", "15.1.27") likewise; a four-digit first number is a year first
 * ("2027-01-15"), which every locale reads the same. A two-digit year is read around `today`.
 */
export function readTypedDay(text: string, tag: string, today: Date = new Date()): TypedDay {
  const trimmed = text.trim();
  if (trimmed === "") return { kind: "empty" };
  const order = dayOrder(tag);
  if (/^\d+$/.test(trimmed)) {
    const yearDigits = trimmed.length === 8 ? 4 : trimmed.length === 6 ? 2 : 0;
    if (yearDigits === 0) return { kind: "invalid" };
    const values = { day: "", month: "", year: "" };
    let at = 0;
    for (const part of order) {
      const width = part === "year" ? yearDigits : 2;
      values[part] = trimmed.slice(at, at + width);
      at += width;
    }
    return fromParts(values, today);
  }
  const pieces = trimmed.split(/[\s./-]+/).filter((p) => p !== "");
  if (pieces.length !== 3 || pieces.some((p) => !/^\d+$/.test(p))) return { kind: "invalid" };
  if (pieces[0].length === 4) return fromParts({ year: pieces[0], month: pieces[1], day: pieces[2] }, today);
  const values = { day: "", month: "", year: "" };
  order.forEach((part, i) => (values[part] = pieces[i]));
  return fromParts(values, today);
}

/** A stored "YYYY-MM-DD" as the locale writes it in numbers ("01/15/2027", "15/01/2027"); other text as it came. */
export function showTypedDay(iso: string, tag: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso.trim());
  if (!m || !calendarDay(Number(m[1]), Number(m[2]), Number(m[3]))) return iso;
  return numericFormat(tag).format(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
}

/** A stored "YYYY-MM-DD" written out in words ("January 15, 2027"), so the member sees how it was read. */
export function spellTypedDay(iso: string, tag: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return iso;
  const options: Intl.DateTimeFormatOptions = { dateStyle: "long", timeZone: "UTC" };
  let format: Intl.DateTimeFormat;
  try {
    format = new Intl.DateTimeFormat(tag, options);
  } catch {
    format = new Intl.DateTimeFormat("en", options);
  }
  return format.format(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
}

/** How the locale writes a day, in the letters of the member's language ("MM/DD/YYYY", "DD/MM/AAAA"). */
export function dayPattern(tag: string, letters: Record<DayPart, string>): string {
  return numericFormat(tag)
    .formatToParts(SAMPLE)
    .map((p) => (p.type === "day" || p.type === "month" || p.type === "year" ? letters[p.type] : p.type === "literal" ? p.value : ""))
    .join("");
}
