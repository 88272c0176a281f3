import type { EngineeringRoadmap } from "../../generated/commands";

export type RoadmapNotice =
  | { kind: "not_configured" }
  | { kind: "no_items" }
  | { kind: "empty" }
  | { kind: "items" };

/**
 * Which honesty state an empty or filled roadmap tells: never connected is a call to action,
 * nothing open is good news; an unknown reason is shown as a plain empty list, never guessed at.
 */
export function roadmapNotice(roadmap: EngineeringRoadmap): RoadmapNotice {
  if (roadmap.items.length > 0) return { kind: "items" };
  if (roadmap.reason === "not_configured") return { kind: "not_configured" };
  if (roadmap.reason === "no_items") return { kind: "no_items" };
  return { kind: "empty" };
}
