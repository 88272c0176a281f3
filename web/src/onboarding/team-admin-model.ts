// The founding administrator's set-up rules, kept apart from the page so they can be checked.

export const ADMIN_STEPS = ["workspace", "sources", "members", "permissions", "settings"] as const;
export type AdminStep = (typeof ADMIN_STEPS)[number];

/**
 * The steps the rail marks done: those the member moved on from with Continue and that still
 * hold (an edit after leaving a step can undo it). A step merely passed by or visited through the
 * rail is not done, however ready its defaults already are.
 */
export function doneSteps(completed: ReadonlySet<AdminStep>, holds: Record<AdminStep, boolean>): Record<AdminStep, boolean> {
  return Object.fromEntries(ADMIN_STEPS.map((s) => [s, completed.has(s) && holds[s]])) as Record<AdminStep, boolean>;
}

/** The workspace address made from the company name until the member edits it. */
export function addressFromName(name: string): string {
  const base = name
    .toLowerCase()
    .trim()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 48);
  return base ? `${base}-team` : "team";
}

export function isValidAddress(address: string): boolean {
  return /^[a-z0-9_-]{3,64}$/.test(address);
}

export function workspaceReady(name: string, address: string): boolean {
  return name.trim().length > 1 && isValidAddress(address);
}

export function isValidInviteEmail(raw: string): boolean {
  const email = raw.trim().toLowerCase();
  if (email.length === 0 || email.length > 254) return false;
  const at = email.indexOf("@");
  if (at <= 0 || email.indexOf("@", at + 1) !== -1) return false;
  const domain = email.slice(at + 1);
  return (
    domain.length >= 3 &&
    /^[a-z0-9.-]+$/.test(domain) &&
    domain.includes(".") &&
    !/^[.-]|[.-]$/.test(domain) &&
    !domain.includes("..")
  );
}

export type Role = "admin" | "member" | "viewer";
export interface InviteRow {
  email: string;
  role: Role;
}

export function membersReady(rows: InviteRow[]): boolean {
  return rows.length > 0 && rows.every((r) => isValidInviteEmail(r.email));
}

export type SourceCard = "google" | "notion" | "github";
export const SOURCE_CARDS: Record<SourceCard, string[]> = {
  google: ["drive", "gmail", "calendar"],
  notion: ["notion"],
  github: ["github"],
};

export interface ConnectorPermission {
  source: string;
  company_layer_enabled: boolean;
  personal_layer_enabled: boolean;
  allowed_scopes: string[];
  blocked_scopes: string[];
  admin_notes: string;
}

export function defaultPermission(source: string): ConnectorPermission {
  return {
    source,
    company_layer_enabled: true,
    personal_layer_enabled: source === "gmail" || source === "calendar",
    allowed_scopes: [],
    blocked_scopes: [],
    admin_notes: "",
  };
}

/** One entry per line; a comma also separates. */
export function parseList(text: string): string[] {
  return text
    .split(/[\n,]/)
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

export const RETENTION_OPTIONS = [365, 730, 2555] as const;

export function runtimeSources(cards: SourceCard[]): string[] {
  return cards.flatMap((card) => SOURCE_CARDS[card]);
}

export interface SetupRequest {
  company_name: string;
  tenant_id: string;
  invites: { email: string; role: Role }[];
  connector_permissions: ConnectorPermission[];
  audit_log_retention_days: number;
  hosted_inference_enabled: boolean;
  logo_data_url: string | null;
  dark_logo_data_url: string | null;
}

export function buildSetupRequest(input: {
  name: string;
  address: string;
  invites: InviteRow[];
  permissions: ConnectorPermission[];
  retentionDays: number;
  hostedInference: boolean;
  logo: string | null;
  darkLogo: string | null;
}): SetupRequest {
  return {
    company_name: input.name.trim(),
    tenant_id: input.address,
    invites: input.invites.map((r) => ({ email: r.email.trim().toLowerCase(), role: r.role })),
    connector_permissions: input.permissions,
    audit_log_retention_days: input.retentionDays,
    hosted_inference_enabled: input.hostedInference,
    logo_data_url: input.logo,
    dark_logo_data_url: input.darkLogo,
  };
}

export interface SetupResponse {
  tenant_id: string;
  tenant_name: string;
  token_stored: boolean;
  member_count: number;
  connectors_configured: string[];
  audit_log_retention_days: number;
  hosted_inference_enabled: boolean;
  sync_window_minutes: number;
  owner_user_id: string;
}
