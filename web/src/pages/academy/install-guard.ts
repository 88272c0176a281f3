import type { CatalogItemPublicDto } from "../../generated/commands";

/**
 * Enrolling sends no idempotency key, so the page is what keeps one click from enrolling twice:
 * nothing is sent while an install of the item is in flight or once it reads installed.
 */
export function mayInstall(item: Pick<CatalogItemPublicDto, "item_id" | "installed">, inFlight: ReadonlySet<string>): boolean {
  return !item.installed && !inFlight.has(item.item_id);
}

/**
 * Whether a failed install may still have enrolled: a refusal the runtime answered with a 4xx status
 * wrote nothing; anything else (no answer, a server failure, a receipt that did not check out) may
 * have, so the item is read again before another click can send.
 */
export function uncertainFailure(error: string): boolean {
  const message = error.startsWith("runtime error: ") ? error.slice("runtime error: ".length) : error;
  if (message === "invalid scope id") return false;
  return !/^runtime returned (status )?4\d\d$/.test(message);
}

/** Price in words' inputs: free, or the amount in the item's currency. */
export function priceText(item: Pick<CatalogItemPublicDto, "price_model" | "price_cents" | "currency">, free: string, language: string): string {
  if (item.price_model === "free" || item.price_cents === 0) return free;
  try {
    return new Intl.NumberFormat(language === "es" ? "es-ES" : "en-GB", { style: "currency", currency: item.currency }).format(item.price_cents / 100);
  } catch {
    return `${(item.price_cents / 100).toFixed(2)} ${item.currency}`;
  }
}
