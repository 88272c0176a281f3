import { describe, expect, it } from "vitest";
import { serverToolId } from "./preset-tools";

describe("a server tool bound to a saved setup", () => {
  it.each([
    ["github", "list_issues", "mcp__github__list_issues"],
    ["my-server", "read.file", "mcp__my_server__read_file"],
    ["café", "ünï", "mcp__caf____n_"],
    ["notes 😀", "find", "mcp__notes____find"],
  ])("%s / %s is named as a run calls it", (server, tool, id) => {
    expect(serverToolId(server, tool)).toBe(id);
  });
});
