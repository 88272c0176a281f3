import { MINOR_UNITS } from "./minor-units";

/** 2^53 − 1: the largest amount, in minor units, that every side keeps exact. */
export const MAX_EXACT_MINOR = 9007199254740991n;

/** The digits of the currency's minor unit, or null for a code outside the table (case counts). */
export function minorUnitsOf(currency: string): number | null {
  return Object.prototype.hasOwnProperty.call(MINOR_UNITS, currency) ? MINOR_UNITS[currency] : null;
}

const DIGITS = /^[0-9]+$/;

/**
 * "12.30" with 2 digits → 1230n, by string arithmetic only: a whole part without leading zeros
 * (a lone 0 allowed), at most `digits` fraction digits after one ".", no sign, no spaces, no
 * exponent, and a value from 0 to 2^53 − 1. Anything else is null.
 */
export function amountToMinor(text: string, digits: number): bigint | null {
  if (text.length === 0 || text.length > 32) return null;
  const dot = text.indexOf(".");
  const whole = dot < 0 ? text : text.slice(0, dot);
  const fraction = dot < 0 ? "" : text.slice(dot + 1);
  if (dot >= 0 && fraction.length === 0) return null;
  if (whole.length === 0 || (whole.length > 1 && whole[0] === "0")) return null;
  if (fraction.length > digits) return null;
  if (!DIGITS.test(whole) || (fraction.length > 0 && !DIGITS.test(fraction))) return null;
  const minor = BigInt(whole + fraction.padEnd(digits, "0"));
  return minor > MAX_EXACT_MINOR ? null : minor;
}

/** 1230n with 2 digits → "12.30"; the canonical form of a balance. */
export function minorToAmount(minor: bigint, digits: number): string {
  const negative = minor < 0n;
  const text = (negative ? -minor : minor).toString().padStart(digits + 1, "0");
  const out = digits === 0 ? text : `${text.slice(0, text.length - digits)}.${text.slice(text.length - digits)}`;
  return negative ? `-${out}` : out;
}

/** A balance in the currency's canonical form, or null when it breaks the grammar or the bound. */
export function canonicalBalance(currency: string, balance: string): string | null {
  const digits = minorUnitsOf(currency);
  if (digits === null) return null;
  const minor = amountToMinor(balance, digits);
  return minor === null ? null : minorToAmount(minor, digits);
}

export interface BalanceLine {
  kind: "asset" | "liability";
  currency: string;
  balance: string;
}

export interface CurrencyTotal {
  currency: string;
  assets: bigint;
  liabilities: bigint;
  net: bigint;
}

/** Assets and liabilities per currency in minor units, never added across currencies; lines
 *  whose balance cannot be read are left out. Sorted by currency code. */
export function totalsByCurrency(lines: readonly BalanceLine[]): CurrencyTotal[] {
  const byCode = new Map<string, CurrencyTotal>();
  for (const line of lines) {
    const digits = minorUnitsOf(line.currency);
    if (digits === null) continue;
    const minor = amountToMinor(line.balance, digits);
    if (minor === null) continue;
    const total = byCode.get(line.currency) ?? { currency: line.currency, assets: 0n, liabilities: 0n, net: 0n };
    if (line.kind === "asset") total.assets += minor;
    else total.liabilities += minor;
    total.net = total.assets - total.liabilities;
    byCode.set(line.currency, total);
  }
  return [...byCode.values()].sort((a, b) => (a.currency < b.currency ? -1 : a.currency > b.currency ? 1 : 0));
}
