/**
 * Whether this page was loaded by a reload of the window, not opened afresh: what a member had
 * open before a reload comes back, while a page opened by an address starts as the address says.
 */
export function pageWasReloaded(): boolean {
  try {
    const entry = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
    return entry?.type === "reload";
  } catch {
    return false;
  }
}
