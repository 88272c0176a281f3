import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import { DESK_SLUGS } from "./paths";

// Which page each path shows, and whether the shell layer (gates and frame) wraps it.

export type Layer = "shell" | "bare";

export interface RouteEntry {
  layer: Layer;
  page: LazyExoticComponent<ComponentType>;
}

const page = (load: () => Promise<{ default: ComponentType }>) => lazy(load);

const pages = {
  home: page(() => import("../pages/HomePage")),
  desk: page(() => import("../pages/DeskPage")),
  brain: page(() => import("../pages/BrainPage")),
  master: page(() => import("../pages/MasterPage")),
  connect: page(() => import("../pages/ConnectPage")),
  tools: page(() => import("../pages/ToolsRedirect")),
  docs: page(() => import("../pages/DocsPage")),
  settings: page(() => import("../pages/SettingsPage")),
  settingsAudit: page(() => import("../pages/SettingsAuditPage")),
  settingsKpis: page(() => import("../pages/SettingsKpisPage")),
  settingsFirstProof: page(() => import("../pages/SettingsFirstProofPage")),
  academy: page(() => import("../pages/AcademyPage")),
  wishes: page(() => import("../pages/WishesPage")),
  watercooler: page(() => import("../pages/WatercoolerPage")),
  inbox: page(() => import("../pages/InboxPage")),
  reports: page(() => import("../pages/ReportsPage")),
  supportBoundary: page(() => import("../pages/SupportBoundaryPage")),
  notFound: page(() => import("../pages/NotFoundPage")),
  probes: page(() => import("../pages/ProbePages")),
  signIn: page(() => import("../onboarding/SignInPage")),
  whoFor: page(() => import("../onboarding/WhoForPage")),
  personal: page(() => import("../onboarding/personal/PersonalOnboardingPage")),
  router: page(() => import("../onboarding/RouterSetupPage")),
  teamAdmin: page(() => import("../onboarding/TeamAdminPage")),
  teamMember: page(() => import("../onboarding/TeamMemberPage")),
  updateRequired: page(() => import("../onboarding/UpdateRequiredPage")),
};

const table: Record<string, RouteEntry> = {
  "/": { layer: "shell", page: pages.home },
  "/academy": { layer: "shell", page: pages.academy },
  "/brain": { layer: "shell", page: pages.brain },
  "/memory": { layer: "shell", page: pages.brain },
  "/connect": { layer: "shell", page: pages.connect },
  "/tools": { layer: "shell", page: pages.tools },
  "/docs": { layer: "shell", page: pages.docs },
  "/inbox": { layer: "shell", page: pages.inbox },
  "/master": { layer: "shell", page: pages.master },
  "/reports": { layer: "shell", page: pages.reports },
  "/settings": { layer: "shell", page: pages.settings },
  "/settings/audit": { layer: "shell", page: pages.settingsAudit },
  "/settings/first-proof": { layer: "shell", page: pages.settingsFirstProof },
  "/settings/kpis": { layer: "shell", page: pages.settingsKpis },
  "/support-boundary": { layer: "shell", page: pages.supportBoundary },
  "/watercooler": { layer: "shell", page: pages.watercooler },
  "/wishes": { layer: "shell", page: pages.wishes },
  "/onboarding/personal": { layer: "bare", page: pages.personal },
  "/onboarding/router": { layer: "bare", page: pages.router },
  "/onboarding/sign-in": { layer: "bare", page: pages.signIn },
  "/onboarding/team-admin": { layer: "bare", page: pages.teamAdmin },
  "/onboarding/team-member": { layer: "bare", page: pages.teamMember },
  "/onboarding/update-required": { layer: "bare", page: pages.updateRequired },
  "/onboarding/who-for": { layer: "bare", page: pages.whoFor },
  "/spikes/icons": { layer: "bare", page: pages.probes },
  "/spikes/ipc-probe": { layer: "bare", page: pages.probes },
  "/spikes/router-probe": { layer: "bare", page: pages.probes },
  "/primitives": { layer: "bare", page: pages.probes },
  "/_not-found": { layer: "bare", page: pages.notFound },
  "/404": { layer: "bare", page: pages.notFound },
};

for (const slug of DESK_SLUGS) table[`/agents/${slug}`] = { layer: "shell", page: pages.desk };

export function matchRoute(pathname: string): RouteEntry {
  return table[pathname] ?? { layer: "bare", page: pages.notFound };
}
