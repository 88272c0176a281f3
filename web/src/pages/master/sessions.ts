import type { ThreadTurn } from "../../desks/agent/thread-turns";
import { loadThreads, type WorkThread } from "../../lib/threads";
import { isPrivatePersonal, type Scope } from "../../shell/scope-model";

// The member's work sessions across workspaces: each workspace's thread list read where that
// workspace keeps it, merged newest progress first.

export const SESSIONS_SHOWN = 20;

export interface Session {
  scope: Scope;
  thread: WorkThread;
}

export interface SessionsAcross {
  sessions: Session[];
  /** Private workspaces whose sealed lists stay closed until they are unlocked. */
  locked: Scope[];
  /** Workspaces whose list could not be read. */
  unreadable: Scope[];
}

export async function loadSessions(scopes: Scope[]): Promise<SessionsAcross> {
  const reads = await Promise.all(
    scopes.map(async (scope) => ({ scope, load: await loadThreads({ scopeId: scope.id, sealed: isPrivatePersonal(scope) }).catch(() => null) })),
  );
  const out: SessionsAcross = { sessions: [], locked: [], unreadable: [] };
  for (const { scope, load } of reads) {
    if (load === null || load.state === "error") out.unreadable.push(scope);
    else if (load.state === "locked") out.locked.push(scope);
    else out.sessions.push(...load.threads.map((thread) => ({ scope, thread })));
  }
  out.sessions.sort((a, b) => (a.thread.updatedAt === b.thread.updatedAt ? 0 : a.thread.updatedAt < b.thread.updatedAt ? 1 : -1));
  out.sessions = out.sessions.slice(0, SESSIONS_SHOWN);
  return out;
}

export interface Evidence {
  turns: number;
  /** Tool steps that finished well. */
  toolsDone: number;
  /** Distinct sources the turns were grounded on. */
  sources: number;
  /** The newest answer the member was shown. */
  lastAnswer: string | null;
}

/** What a session produced, from the turns it keeps. */
export function evidenceOf(turns: ThreadTurn[]): Evidence {
  let toolsDone = 0;
  const sources = new Set<string>();
  for (const turn of turns)
    for (const step of turn.steps) {
      if (step.type === "tool_result" && step.ok) toolsDone += 1;
      if (step.type === "grounding") for (const s of step.sources) sources.add(`${s.title}\n${s.snippet}`);
    }
  const answered = [...turns].reverse().find((t) => t.answer !== null && t.answer.trim() !== "");
  return { turns: turns.length, toolsDone, sources: sources.size, lastAnswer: answered?.answer ?? null };
}

/**
 * The start of an answer for a card, still Markdown: cut at a space near `limit` characters, never
 * inside a back-quoted name (an odd back-quote would show as a mark), with "…" where it was cut.
 */
export function answerExcerpt(answer: string, limit = 400): string {
  const text = answer.trim();
  if (text.length <= limit) return text;
  let cut = text.slice(0, limit);
  const space = cut.search(/\s\S*$/);
  if (space > limit / 2) cut = cut.slice(0, space);
  // Outside a fenced block, an open inline code span is cut back to before its quote.
  const fences = (cut.match(/^\s*```/gm) ?? []).length;
  if (fences % 2 === 0) {
    const quotes = (cut.replace(/^\s*```.*$/gm, "").match(/`/g) ?? []).length;
    if (quotes % 2 === 1) cut = cut.slice(0, cut.lastIndexOf("`"));
  }
  return `${cut.trimEnd()}…`;
}

