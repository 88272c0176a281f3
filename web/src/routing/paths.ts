// Every route of the static export. Each one becomes `<route>/index.html` in the build output;
// the same list drives the in-page router, so a path is added in one place only.

export const DESK_SLUGS = [
  "brand",
  "chief-of-staff",
  "coaching",
  "daily-journal",
  "data",
  "engineering",
  "finance",
  "health",
  "insights",
  "legal",
  "marketing",
  "orlu",
  "operations",
  "patterns",
  "people",
  "plan",
  "research",
  "rise",
  "sales",
  "social",
  "support",
  "travel",
  "writing",
] as const;

export type DeskSlug = (typeof DESK_SLUGS)[number];

export const ONBOARDING_PATHS = [
  "/onboarding/personal",
  "/onboarding/router",
  "/onboarding/sign-in",
  "/onboarding/team-admin",
  "/onboarding/team-member",
  "/onboarding/update-required",
  "/onboarding/who-for",
] as const;

export const PROBE_PATHS = ["/spikes/icons", "/spikes/ipc-probe", "/spikes/router-probe"] as const;

export const PAGE_PATHS = [
  "/",
  "/_not-found",
  "/academy",
  "/brain",
  "/connect",
  "/docs",
  "/inbox",
  "/master",
  "/memory",
  "/primitives",
  "/reports",
  "/settings",
  "/settings/audit",
  "/settings/first-proof",
  "/settings/kpis",
  "/support-boundary",
  "/tools",
  "/watercooler",
  "/wishes",
  ...ONBOARDING_PATHS,
  ...PROBE_PATHS,
  ...DESK_SLUGS.map((slug) => `/agents/${slug}`),
] as const;

/** The file of the export that serves `route` ("/" → "index.html", "/a/b" → "a/b/index.html"). */
export function exportFileOf(route: string): string {
  return route === "/" ? "index.html" : `${route.slice(1)}/index.html`;
}

/** Extra files of the export: the not-found page is also reachable as `/404` and `/404.html`. */
export const NOT_FOUND_FILES = ["404.html", "404/index.html"] as const;
