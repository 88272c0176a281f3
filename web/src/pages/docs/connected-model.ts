import type {
  ConnectedDocumentKindCount,
  ConnectedDocumentSource,
  ConnectedDocumentSourceState,
  DocumentKind,
} from "../../generated/commands";
import { readStored, writeStored } from "../../lib/storage";
import { kindLabel } from "./model";
import type { docsTexts } from "./texts";

type Texts = (typeof docsTexts)["en"];

/** One page of the connected catalogue. */
export const PAGE_SIZE = 100;
/** How long typing rests before the catalogue is searched. */
export const SEARCH_DEBOUNCE_MS = 300;
/** How many recently previewed documents the page keeps per workspace. */
export const RECENT_LIMIT = 20;
/** How many documents a member can mark important per workspace. */
export const IMPORTANT_LIMIT = 50;

export const SOURCES: readonly ConnectedDocumentSource[] = ["drive", "onedrive", "github"];
export const KINDS: readonly DocumentKind[] = ["markdown", "text", "pdf", "word", "presentation", "spreadsheet", "image", "other"];

const DOCUMENT_ID = /^doc_[0-9a-f]{64}$/;

export function sourceLabel(source: ConnectedDocumentSource, t: Texts): string {
  switch (source) {
    case "drive":
      return t.sourceDrive;
    case "onedrive":
      return t.sourceOnedrive;
    case "github":
      return t.sourceGithub;
  }
}

export function stateLabel(state: ConnectedDocumentSourceState, t: Texts): string {
  switch (state) {
    case "ready":
      return t.stateReady;
    case "syncing":
      return t.stateSyncing;
    case "attention":
      return t.stateAttention;
    case "disconnected":
      return t.stateDisconnected;
  }
}

/** The kind filter's choice with its count, 0 for a kind the runtime did not count. */
export function kindOptionLabel(kind: DocumentKind, counts: ConnectedDocumentKindCount[], t: Texts): string {
  const count = counts.find((c) => c.kind === kind)?.documentCount ?? 0;
  return t.kindOption(kindLabel(kind, t), count);
}

/** "101–200 of 340" for a page, from its offset, its length and the total. */
export function pageLine(offset: number, shown: number, total: number, t: Texts): string {
  return t.pageLine(shown === 0 ? 0 : offset + 1, offset + shown, total);
}

const recentKey = (scopeId: string) => `connectedDocs.recent.${scopeId}`;

function isIdList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((id) => typeof id === "string" && DOCUMENT_ID.test(id));
}

/** The workspace's recently previewed document ids, newest first. */
export function readRecent(scopeId: string): string[] {
  return readStored(recentKey(scopeId), [] as string[], isIdList).slice(0, RECENT_LIMIT);
}

/** Puts an id first in the workspace's recent list (once, at most RECENT_LIMIT kept); answers the list. */
export function rememberRecent(scopeId: string, id: string): string[] {
  const next = [id, ...readRecent(scopeId).filter((other) => other !== id)].slice(0, RECENT_LIMIT);
  writeStored(recentKey(scopeId), next);
  return next;
}

const importantKey = (scopeId: string) => `connectedDocs.important.${scopeId}`;

/** The documents the member marked important in the workspace, last marked first. */
export function readImportant(scopeId: string): string[] {
  return readStored(importantKey(scopeId), [] as string[], isIdList).slice(0, IMPORTANT_LIMIT);
}

/** Marks a document important, or takes the mark away; answers the workspace's new list. */
export function toggleImportant(scopeId: string, id: string): string[] {
  const kept = readImportant(scopeId);
  const next = kept.includes(id) ? kept.filter((other) => other !== id) : [id, ...kept].slice(0, IMPORTANT_LIMIT);
  writeStored(importantKey(scopeId), next);
  return next;
}
