import { defineTexts, type Language } from "../../i18n/locale";
import { formatDecimal } from "../../lib/number-format";

// The sales desk's rules that need no screen: the deal board's columns, what a form's edit sends,
// and what a refusal tells the member and whether the desk reads again.

/** The canonical deal stages, in board order. */
export const STAGES = ["Lead", "Discovery", "Proposal", "Negotiation", "Closed-Won", "Closed-Lost"] as const;
export const OTHER = "other";

export type BoardDeal = { slug: string; stage: string; pipelineStatus?: string | null; ownerId?: string | null };
export type BoardStatus = { name: string; stage: string };
export type Column<D> = { key: string; label: string; stage: string | null; deals: D[] };

/**
 * The board by the workspace's own statuses when it has them, else by canonical stage; a deal whose
 * status or stage this build does not know goes to the "other" column, shown only when it holds one.
 */
export function boardColumns<D extends BoardDeal>(deals: D[], statuses: BoardStatus[] | undefined): Column<D>[] {
  const byStatus = statuses !== undefined && statuses.length > 0;
  const columns: Column<D>[] = byStatus
    ? statuses.map((s) => ({ key: `status:${s.name}`, label: s.name, stage: s.stage, deals: [] }))
    : STAGES.map((s) => ({ key: `stage:${s}`, label: s, stage: s, deals: [] }));
  const other: Column<D> = { key: OTHER, label: OTHER, stage: null, deals: [] };
  for (const deal of deals) {
    const key = byStatus ? `status:${deal.pipelineStatus ?? ""}` : `stage:${deal.stage}`;
    (columns.find((c) => c.key === key) ?? other).deals.push(deal);
  }
  return other.deals.length > 0 ? [...columns, other] : columns;
}

/** The member's own share of the board ("Mine"). */
export function mine<D extends BoardDeal>(deals: D[], viewerId: string | undefined): D[] {
  return viewerId === undefined ? [] : deals.filter((d) => d.ownerId === viewerId);
}

/** A quote as the card shows it: null is "no quote yet", never zero; the text "0" is a zero quote. */
/** A deal's quote with its amount written as Home writes amounts ("24,000 EUR", "24.000 EUR"). */
export function quoted(value: string | null, currency: string | null, language: Language): string | null {
  if (value === null) return null;
  const amount = formatDecimal(value, language);
  return currency === null ? amount : `${amount} ${currency}`;
}

/** The company a deal belongs to by its name; a deal whose company is not listed keeps what it holds. */
export function companyName(account: string, accounts: readonly { slug: string; name: string }[]): string {
  return accounts.find((a) => a.slug === account)?.name ?? account;
}

/**
 * What an edit sends: only the fields the member changed, a field emptied as null (cleared), except
 * `body`, whose empty text is kept. Empty when nothing changed.
 */
export function touchedSet(before: Record<string, string | null>, after: Record<string, string | null>): Record<string, string | null> {
  const set: Record<string, string | null> = {};
  // A blank field reads as cleared on both sides, so a field a record keeps as empty text and the
  // member left alone is not sent as cleared.
  const cleared = (key: string, raw: string | null) => (raw !== null && key !== "body" && raw.trim() === "" ? null : raw);
  for (const [key, raw] of Object.entries(after)) {
    const value = cleared(key, raw);
    if (cleared(key, before[key] ?? null) !== value) set[key] = value;
  }
  return set;
}

/** The fields a client's edit form shows, under the runtime's write keys, in the form's order. */
export const CLIENT_FIELDS = {
  account: ["name", "industry", "website", "hq", "geo", "size", "employees", "preferred_language", "status", "icp_fit", "body"],
  contact: ["name", "account_id", "title", "email", "phone", "role", "preferred_language", "body"],
} as const;

export type ClientKind = keyof typeof CLIENT_FIELDS;

/**
 * A client's edit form filled from the record the snapshot gave: each write key takes the record's
 * camelCase value (a contact's `account_id` is its `account`); a key the record lacks starts null.
 */
export function clientForm(kind: ClientKind, record: object): Record<string, string | null> {
  const source = record as Record<string, unknown>;
  const form: Record<string, string | null> = {};
  for (const key of CLIENT_FIELDS[kind]) {
    const from = key === "account_id" ? "account" : key.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
    const value = source[from];
    form[key] = typeof value === "string" ? value : null;
  }
  return form;
}

/** The most names a panel holds. */
export const PANEL_SIZE = 12;

/** The names a panel's fields send: the filled ones, in the fields' order; blank fields are skipped. */
export function panelNames(fields: string[]): string[] {
  return fields.filter((name) => name.trim() !== "");
}

/** The closed code of a refusal: the text after "runtime error: " (and before a ":" list). */
export function refusalCode(error: string): string {
  const text = error.startsWith("runtime error: ") ? error.slice("runtime error: ".length) : error;
  return text.startsWith("client_invalid:") ? "client_invalid" : text;
}

/** The fields a "client_invalid:a,b" refusal names. */
export function refusedFields(error: string): string[] {
  const text = error.startsWith("runtime error: ") ? error.slice("runtime error: ".length) : error;
  return text.startsWith("client_invalid:") ? text.slice("client_invalid:".length).split(",") : [];
}

const AUTHORITY = ["call_authority_unavailable", "call_authority_closed", "call_connections_unavailable"];

/** After a changed record or an authority refusal the desk reads again; it never resends. */
export function rereads(code: string): boolean {
  return code === "client_changed" || AUTHORITY.includes(code);
}

export const CODE_SENTENCES = defineTexts(
  {
    sales_not_active: "The sales desk is not turned on for this workspace.",
    sales_contract_update_required: "This version of the app no longer reads the sales desk. Update it.",
    snapshot_unreachable: "The sales desk could not be reached.",
    snapshot_invalid: "The sales desk sent something this app cannot read.",
    client_invalid: "Some of these values are not accepted.",
    client_offline: "The sales desk could not be reached; nothing was saved.",
    client_unavailable: "The sales desk did not confirm the save. Try again.",
    client_session: "Your session for this workspace ended. Sign in again.",
    client_denied: "You may not change this record.",
    client_missing: "This record no longer exists.",
    client_changed: "Someone changed this record meanwhile; it was read again.",
    client_has_open_deals: "This company still has open deals.",
    client_conflict: "The save conflicted with another change.",
    client_personal_unsupported: "A private workspace keeps no touches.",
    call_authority_unavailable: "Your sign-in for this workspace changed; the desk was read again.",
    call_authority_closed: "Your session closed; the desk was read again.",
    call_connections_unavailable: "Your connections could not be checked; the desk was read again.",
    pipeline_offline: "The statuses could not be saved: the sales desk could not be reached.",
    pipeline_session: "Your session for this workspace ended. Sign in again.",
    pipeline_denied: "Only an admin may change the statuses.",
    pipeline_outcome: "A won or lost status cannot move its deals to another outcome.",
    pipeline_invalid: "These statuses are not accepted.",
    pipeline_unavailable: "The sales desk did not confirm the statuses.",
    panel_offline: "The panel could not be saved: the sales desk could not be reached.",
    panel_invalid: "A panel holds up to 12 names of up to 120 characters.",
    panel_unavailable: "The sales desk did not confirm the panel.",
    sales_activation_denied: "Only a workspace admin may turn on the sales desk.",
    sales_activation_removed: "The sales desk was removed from this workspace.",
  },
  {
    sales_not_active: "La mesa de ventas no está activada en este espacio.",
    sales_contract_update_required: "Esta versión de la app ya no lee la mesa de ventas. Actualízala.",
    snapshot_unreachable: "No se pudo contactar con la mesa de ventas.",
    snapshot_invalid: "La mesa de ventas envió algo que esta app no puede leer.",
    client_invalid: "Algunos de estos valores no se aceptan.",
    client_offline: "No se pudo contactar con la mesa de ventas; no se guardó nada.",
    client_unavailable: "La mesa de ventas no confirmó el guardado. Inténtalo de nuevo.",
    client_session: "Tu sesión en este espacio terminó. Vuelve a iniciar sesión.",
    client_denied: "No puedes cambiar este registro.",
    client_missing: "Este registro ya no existe.",
    client_changed: "Alguien cambió este registro entretanto; se ha vuelto a leer.",
    client_has_open_deals: "Esta empresa aún tiene oportunidades abiertas.",
    client_conflict: "El guardado chocó con otro cambio.",
    client_personal_unsupported: "Un espacio privado no guarda contactos.",
    call_authority_unavailable: "Tu acceso a este espacio cambió; la mesa se ha vuelto a leer.",
    call_authority_closed: "Tu sesión se cerró; la mesa se ha vuelto a leer.",
    call_connections_unavailable: "No se pudieron comprobar tus conexiones; la mesa se ha vuelto a leer.",
    pipeline_offline: "No se pudieron guardar los estados: no se pudo contactar con la mesa de ventas.",
    pipeline_session: "Tu sesión en este espacio terminó. Vuelve a iniciar sesión.",
    pipeline_denied: "Solo un administrador puede cambiar los estados.",
    pipeline_outcome: "Un estado ganado o perdido no puede llevar sus oportunidades a otro resultado.",
    pipeline_invalid: "Estos estados no se aceptan.",
    pipeline_unavailable: "La mesa de ventas no confirmó los estados.",
    panel_offline: "No se pudo guardar el panel: no se pudo contactar con la mesa de ventas.",
    panel_invalid: "Un panel admite hasta 12 nombres de hasta 120 caracteres.",
    panel_unavailable: "La mesa de ventas no confirmó el panel.",
    sales_activation_denied: "Solo un administrador del espacio puede activar la mesa de ventas.",
    sales_activation_removed: "La mesa de ventas se retiró de este espacio.",
  },
);

/** One sentence for a refusal; an unknown text is shown as it came. */
export function refusalSentence(error: string, lang: "en" | "es"): string {
  const sentences: Record<string, string> = CODE_SENTENCES[lang];
  return sentences[refusalCode(error)] ?? error;
}
