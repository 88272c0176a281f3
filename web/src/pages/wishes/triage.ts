// The triage proposal: what the member's own model is asked, how its answer becomes a proposal,
// and the lanes a disambiguation offers. The runtime judges every proposal; nothing here decides.

import type { RouterInvokeRequest, WishTriageClassificationDto } from "../../generated/commands";

const LANES = ["account", "signal", "build"] as const;
const SUBROUTES = ["bug", "preference", "pattern"] as const;

const SYSTEM = [
  "You sort a wish that a member of a workspace filed into one lane.",
  'Lanes: "account" (subscription or billing management), "signal" (something broken, or a request to change existing behaviour), "build" (a new capability to create).',
  'For the lane "signal" also choose a sub-route: "bug" (something is broken), "preference" (a settable option) or "pattern" (a recurring wish worth the roadmap).',
  "Answer with one JSON object and nothing else:",
  '{"lane": "<lane>", "confidence": <0 to 1>, "signal_subroute": "<sub-route or null>"}',
].join("\n");

/** The call that asks the member's model for a proposal; the wish's text is the only input. */
export function proposalRequest(tenantId: string, rawText: string): RouterInvokeRequest {
  return { tenant_id: tenantId, category: "cheap-and-fast", system: SYSTEM, user: rawText };
}

/**
 * The proposal in the model's answer: the first JSON object in it (models like to wrap one in a
 * fence or a sentence), with a text lane and a finite confidence. A sub-route is kept only for
 * the signal lane. Null when there is no such object; the model's words are never shown.
 */
export function readProposal(answer: string): WishTriageClassificationDto | null {
  for (let start = answer.indexOf("{"); start !== -1; start = answer.indexOf("{", start + 1)) {
    const end = closingBrace(answer, start);
    if (end === -1) return null;
    let value: unknown;
    try {
      value = JSON.parse(answer.slice(start, end + 1));
    } catch {
      continue;
    }
    if (!value || typeof value !== "object" || Array.isArray(value)) continue;
    const v = value as Record<string, unknown>;
    if (typeof v.lane !== "string" || typeof v.confidence !== "number" || !Number.isFinite(v.confidence)) continue;
    // Passed on as the model wrote it: an odd lane is the runtime's to send back for disambiguation.
    const sub = v.lane === "signal" && typeof v.signal_subroute === "string" ? v.signal_subroute : null;
    return { lane: v.lane, confidence: v.confidence, signal_subroute: sub };
  }
  return null;
}

/** The index of the brace that closes the one at `start`, skipping braces inside strings. */
function closingBrace(text: string, start: number): number {
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i += 1) {
    const ch = text[i];
    if (inString) {
      if (ch === "\\") i += 1;
      else if (ch === '"') inString = false;
    } else if (ch === '"') inString = true;
    else if (ch === "{") depth += 1;
    else if (ch === "}" && --depth === 0) return i;
  }
  return -1;
}

export interface LaneChoice {
  lane: (typeof LANES)[number];
  subroute: (typeof SUBROUTES)[number] | null;
}

/** What a disambiguation offers: each lane, the signal lane once per sub-route. */
export const LANE_CHOICES: readonly LaneChoice[] = [
  { lane: "account", subroute: null },
  ...SUBROUTES.map((subroute) => ({ lane: "signal" as const, subroute })),
  { lane: "build", subroute: null },
];

/** The member named the lane themselves, so it is sent with full confidence. */
export function chosenProposal(choice: LaneChoice): WishTriageClassificationDto {
  return { lane: choice.lane, confidence: 1, signal_subroute: choice.subroute };
}
