// Catalog records for the documents page's tests.
import type { DocumentCatalog, DocumentEntry, DocumentFolderGrant } from "../../generated/commands";

export const ROOT = "a".repeat(64);

export function entry(name: string, extra: Partial<DocumentEntry> = {}): DocumentEntry {
  const extension = name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "";
  return {
    id: `id-${name}`,
    rootId: ROOT,
    relativePath: `sub/${name}`,
    name,
    extension,
    kind: extension === "md" ? "markdown" : "text",
    source: "On this device",
    folder: "Notes/sub",
    sizeBytes: 2048,
    modifiedAt: 0,
    previewKind: extension === "md" ? "markdown" : "text",
    ...extra,
  };
}

export function grant(name: string, extra: Partial<DocumentFolderGrant> = {}): DocumentFolderGrant {
  return {
    id: ROOT,
    name,
    location: `~/${name}`,
    path: `/home/ana/${name}`,
    source: "On this device",
    sourceKind: "on_device",
    status: "active",
    reason: "You selected this folder for this Workspace.",
    onlyOnThisMac: false,
    ...extra,
  };
}

export function catalog(files: DocumentEntry[], roots: DocumentFolderGrant[] = [grant("Notes")], extra: Partial<DocumentCatalog> = {}): DocumentCatalog {
  return {
    files,
    truncated: false,
    indexedAt: 1,
    access: roots.length === 0 ? "needs_consent" : "ready",
    grantId: roots.length === 0 ? null : "b".repeat(64),
    roots,
    policy: { managed: false, mode: "unrestricted", description: "" },
    ...extra,
  };
}
