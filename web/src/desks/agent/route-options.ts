import type { ClaudeAccountView, CliAccountView, PrincipalAccountSummary, RouterPresets, StatusResponse } from "../../generated/commands";
import { keyProviderName } from "../../pages/connect/accounts-model";
import { encodeRoute, KEY_LANES, type RunRoute } from "./run-route";
import type { choiceTexts } from "./choice-texts";

// Every account kind the router can run a desk's task on, as choices with their names.

export type RouteGroup = "claude" | "codex" | "keys" | "company" | "local";
export interface RouteOption {
  value: string;
  route: RunRoute;
  group: RouteGroup;
  label: string;
}

export interface RouteLists {
  claude: ClaudeAccountView[] | null;
  codex: CliAccountView[] | null;
  workspaceKeys: StatusResponse | null;
  ownKeys: PrincipalAccountSummary[] | null;
  presets: RouterPresets | null;
}

type Texts = (typeof choiceTexts)["en"];

const option = (route: RunRoute, group: RouteGroup, label: string): RouteOption => ({ value: encodeRoute(route) ?? "", route, group, label });

/** The local model the router can run: the privacy route's Ollama model, when Ollama answers. */
function localModel(presets: RouterPresets | null): string | null {
  for (const preset of presets?.presets ?? []) {
    if (preset.category !== "privacy") continue;
    for (const route of [preset.primary, preset.fallback]) if (route?.provider === "ollama") return route.model;
  }
  return null;
}

/**
 * The choices, grouped. A member's own key is offered only where it is granted to this
 * workspace (the router reveals keys for the workspace it runs in); the company subscription only
 * in a company workspace. A computer's own sign-in that is signed out is nothing to run on.
 */
export function routeOptions(lists: RouteLists, tenantId: string, company: boolean, t: Texts): RouteOption[] {
  const out: RouteOption[] = [];
  for (const a of lists.claude ?? []) {
    // The computer's own sign-in comes with the back end's English label; it has its own words.
    const label = a.is_ambient ? t.claudeOwnLogin : t.claude(a.label, a.email);
    out.push(option({ kind: "claude", accountId: a.id }, "claude", label));
  }
  for (const a of lists.codex ?? []) {
    if (a.is_ambient && a.status === "needs_login") continue;
    out.push(
      a.is_ambient
        ? option({ kind: "codex", accountId: null }, "codex", t.codexOwnLogin)
        : option({ kind: "codex", accountId: a.id }, "codex", t.codex(a.label, a.email)),
    );
  }
  const keys = new Set<string>();
  for (const [provider, status] of Object.entries(lists.workspaceKeys?.providers ?? {})) {
    if (!(provider in KEY_LANES)) continue;
    for (const a of status.accounts) {
      keys.add(`${provider}:${a.id}`);
      out.push(option({ kind: "key", provider, accountId: a.id }, "keys", t.workspaceKey(keyProviderName(provider), a.label)));
    }
  }
  for (const a of lists.ownKeys ?? []) {
    if (!(a.provider in KEY_LANES) || !a.granted_workspaces.includes(tenantId) || keys.has(`${a.provider}:${a.id}`)) continue;
    out.push(option({ kind: "key", provider: a.provider, accountId: a.id }, "keys", t.ownKey(keyProviderName(a.provider), a.label)));
  }
  if (company) out.push(option({ kind: "company" }, "company", t.company));
  const model = localModel(lists.presets);
  if (model !== null) out.push(option({ kind: "local", provider: "ollama" }, "local", t.local(model)));
  return out;
}
