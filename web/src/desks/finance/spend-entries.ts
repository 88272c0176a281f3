import type { FinanceSpendEntryInput } from "../../generated/commands";
import { amountToMinor, minorToAmount, minorUnitsOf } from "./money";

/** The most rows one ingest call takes. */
export const INGEST_BATCH = 1000;

export interface ExpenseRow {
  id: string;
  occurredAt: string;
  vendor: string;
  amount: string;
  currency: string;
  persona: string;
}

export type EntryProblem = { row: number; problem: "amount" | "currency" };

/**
 * Editor rows as ingest entries, amounts in minor units by string arithmetic with the currency's
 * digits; the first row that cannot be read is named (1-based). Amounts stay below 2^53, so the
 * number sent is exact.
 */
export function entriesOf(rows: readonly ExpenseRow[]): { entries: FinanceSpendEntryInput[] } | EntryProblem {
  const entries: FinanceSpendEntryInput[] = [];
  for (const [index, row] of rows.entries()) {
    const digits = minorUnitsOf(row.currency);
    if (digits === null) return { row: index + 1, problem: "currency" };
    const minor = amountToMinor(row.amount.trim(), digits);
    if (minor === null) return { row: index + 1, problem: "amount" };
    entries.push({
      id: row.id,
      occurred_at: row.occurredAt,
      vendor: row.vendor,
      amount_cents: Number(minor),
      currency: row.currency,
      persona: row.persona,
      category: null,
      category_confidence: null,
      description: null,
      account_label: null,
    });
  }
  return { entries };
}

/** Consecutive batches of at most INGEST_BATCH entries, in order. */
export function batchesOf<T>(entries: readonly T[], size = INGEST_BATCH): T[][] {
  const out: T[][] = [];
  for (let at = 0; at < entries.length; at += size) out.push(entries.slice(at, at + size));
  return out;
}

/** A row's amount as the currency writes it; BigInt keeps every cent of an integer amount. */
export function shownAmount(amountCents: number, currency: string): string {
  const digits = minorUnitsOf(currency) ?? 2;
  return minorToAmount(BigInt(amountCents), digits);
}
