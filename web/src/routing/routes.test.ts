import { describe, expect, it } from "vitest";
import { DESK_SLUGS, exportFileOf, NOT_FOUND_FILES, PAGE_PATHS } from "./paths";
import { normalizePath } from "./router";
import { matchRoute } from "./routes";

describe("the routes", () => {
  it("export 52 routes, each as its own index.html, plus the not-found copies", () => {
    expect(PAGE_PATHS).toHaveLength(52);
    expect(new Set(PAGE_PATHS).size).toBe(52);
    expect(exportFileOf("/")).toBe("index.html");
    expect(exportFileOf("/agents/daily-journal")).toBe("agents/daily-journal/index.html");
    expect(NOT_FOUND_FILES).toEqual(["404.html", "404/index.html"]);
  });

  it("wrap every route in the shell layer except onboarding, probes, primitives and not-found", () => {
    const bare = PAGE_PATHS.filter((p) => matchRoute(p).layer === "bare");
    expect([...bare].sort()).toEqual(
      ["/_not-found", "/primitives", ...PAGE_PATHS.filter((p) => p.startsWith("/onboarding/") || p.startsWith("/spikes/"))].sort(),
    );
    for (const slug of DESK_SLUGS) expect(matchRoute(`/agents/${slug}`).layer).toBe("shell");
  });

  it("shows the brain on /memory and the not-found page for unknown paths", () => {
    expect(matchRoute("/memory").page).toBe(matchRoute("/brain").page);
    expect(matchRoute("/agents/nobody").page).toBe(matchRoute("/_not-found").page);
    expect(matchRoute("/404").page).toBe(matchRoute("/_not-found").page);
  });

  it.each([
    ["/", "/"],
    ["/connect/", "/connect"],
    ["/connect", "/connect"],
    ["/agents/sales/index.html", "/agents/sales"],
    ["/agents/daily%2Djournal/", "/agents/daily-journal"],
    ["/404.html", "/404"],
    ["/index.html", "/"],
  ])("reads %s as %s", (raw, expected) => {
    expect(normalizePath(raw)).toBe(expected);
  });
});
