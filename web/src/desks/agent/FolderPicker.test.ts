import { describe, expect, it } from "vitest";
import { isOwnFolder } from "./FolderPicker";

describe("a desk's own folder", () => {
  it.each([
    ["/data/teammate-workspaces/sales-3cafce426803dd26", "sales", true],
    ["/data/teammate-workspaces/sales-3cafce426803dd26/", "sales", true],
    ["/data/teammate-workspaces/sales-3cafce426803dd26", "research", false],
    ["/data/teammate-workspaces/sales-3cafce426803dd2", "sales", false],
    ["/data/teammate-workspaces/sales-3CAFCE426803DD26", "sales", false],
    ["/home/me/sales-notes-2026", "sales", false],
    ["/home/me/sales", "sales", false],
  ])("%s for the %s desk: %s", (path, desk, own) => {
    expect(isOwnFolder(path, desk)).toBe(own);
  });
});
