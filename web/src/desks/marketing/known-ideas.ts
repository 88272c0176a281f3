import type { EditorialCalendar, ProposedIdea } from "../../generated/commands";

export interface KnownIdea {
  ref: string;
  angle: string;
}

/**
 * The ideas a member can open by name: those the editorial calendar places, those proposed or
 * added on this visit; each once, the newest words for it winning.
 */
export function knownIdeas(calendar: EditorialCalendar | null, proposed: readonly ProposedIdea[], added: readonly KnownIdea[]): KnownIdea[] {
  const byRef = new Map<string, string>();
  for (const slot of calendar?.slots ?? []) if (slot.idea_ref && slot.angle) byRef.set(slot.idea_ref, slot.angle);
  for (const idea of proposed) byRef.set(idea.sha8, idea.angle);
  for (const idea of added) byRef.set(idea.ref, idea.angle);
  return [...byRef].map(([ref, angle]) => ({ ref, angle }));
}
