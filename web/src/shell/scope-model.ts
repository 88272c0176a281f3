import type { Language } from "../i18n/locale";
import type { PersonalStatusResponse, TenantSummary } from "../lib/backend";
import { virtualScopeTexts } from "./scope-texts";

// How the member's tenants become the workspace scopes the shell offers.

export type ScopeType = "company" | "personal" | "practice" | "master";

export interface Scope {
  id: string;
  name: string;
  type: ScopeType;
  purpose?: "writing";
  provisioned: boolean;
  personalAccessMode?: "account" | "credential";
  personalAccountEmail?: string;
  description?: string;
}

export const MASTER_SCOPE_ID = "master";
export const PRIVATE_PLACEHOLDER_ID = "private";

export const SCOPE_TINTS: Record<ScopeType, string> = {
  personal: "var(--tint-moss)",
  master: "var(--tint-amber)",
  company: "var(--tint-cream)",
  practice: "var(--tint-coral)",
};

function typeOf(tenant: TenantSummary): ScopeType {
  if (tenant.purpose === "writing") return "practice";
  if (tenant.is_default_personal === true) return "personal";
  return "company";
}

function scopeOf(tenant: TenantSummary, personalScopeId: string | null): Scope {
  const type = tenant.tenant_id === personalScopeId ? "personal" : typeOf(tenant);
  const mode = tenant.personal_access_mode;
  return {
    id: tenant.tenant_id,
    name: tenant.label || tenant.tenant_id,
    type,
    ...(type === "practice" ? { purpose: "writing" as const } : {}),
    provisioned: true,
    ...(mode === "account" || mode === "credential" ? { personalAccessMode: mode } : {}),
    ...(mode === "account" && tenant.personal_account_email ? { personalAccountEmail: tenant.personal_account_email } : {}),
  };
}

export function buildScopes(tenants: TenantSummary[], personalStatus: PersonalStatusResponse | null): Scope[] {
  const personalScopeId = personalStatus?.personal_scope_id ?? null;
  const scopes = tenants.map((tenant) => scopeOf(tenant, personalScopeId));
  const hasCompany = scopes.some((s) => s.type === "company");
  const hasPersonal = scopes.some((s) => s.type === "personal");
  if (hasCompany && !hasPersonal) {
    scopes.push({
      id: PRIVATE_PLACEHOLDER_ID,
      name: virtualScopeTexts.en.privateName,
      type: "personal",
      provisioned: false,
      description: virtualScopeTexts.en.privateDescription,
    });
  }
  if (scopes.filter((s) => s.provisioned).length >= 2) {
    scopes.unshift({
      id: MASTER_SCOPE_ID,
      name: virtualScopeTexts.en.masterName,
      type: "master",
      provisioned: true,
      description: virtualScopeTexts.en.masterDescription,
    });
  }
  return scopes;
}

// The labels the back end gives a private workspace itself; the member never chose them.
const GIVEN_PRIVATE_LABELS = new Set(["", "My Brain", "Personal Brain", "Personal brain", "Personal"]);

/**
 * The private workspace's name: its label when the member chose one, else the interface's one name
 * for it ("Private"), so the menu, the top bar and the pages never name it in two ways.
 */
export function privateWorkspaceName(label: string | null | undefined, tenantId: string | null, language: Language): string {
  const trimmed = (label ?? "").trim();
  if (GIVEN_PRIVATE_LABELS.has(trimmed) || trimmed === tenantId) return virtualScopeTexts[language].privateName;
  return trimmed;
}

/** The name to show: the interface's own workspaces in the member's language, a tenant's own label as it is. */
export function scopeDisplayName(scope: Scope, language: Language): string {
  if (scope.id === MASTER_SCOPE_ID && scope.type === "master") return virtualScopeTexts[language].masterName;
  if (scope.id === PRIVATE_PLACEHOLDER_ID && !scope.provisioned) return virtualScopeTexts[language].privateName;
  if (scope.type === "personal") return privateWorkspaceName(scope.name, scope.id, language);
  return scope.name;
}

/** The stored choice when it is listed; else the all-workspaces scope; else the first. */
export function chooseCurrent(scopes: Scope[], storedId: string | null): Scope | null {
  return (
    scopes.find((s) => s.id === storedId) ?? scopes.find((s) => s.type === "master") ?? scopes[0] ?? null
  );
}

/** A private personal workspace: one that is locked on each new window. */
export function isPrivatePersonal(scope: Scope | null | undefined): boolean {
  return !!scope && scope.type === "personal" && scope.provisioned && scope.personalAccessMode !== "account";
}

/** Switching needs the back end only for real, provisioned tenants. */
export function needsBackendSwitch(scope: Scope): boolean {
  return scope.type !== "master" && scope.provisioned;
}

/** The "Private" choice before a personal brain exists: nothing behind it can be read yet. */
export function isPersonalPlaceholder(scope: Scope | null | undefined): boolean {
  return !!scope && scope.type === "personal" && !scope.provisioned;
}
