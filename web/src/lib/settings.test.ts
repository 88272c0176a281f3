import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { links } from "./settings";

// The back end names where Claude Code is set up; when its status cannot be read, the interface's
// own link must send the member to the same page.
function backendClaudeInstallUrl(): string {
  const source = readFileSync(join(__dirname, "../../../src/router_invoke/account_descriptors.cpp"), "utf8");
  const claude = source.indexOf('"CLAUDE_CONFIG_DIR"');
  expect(claude).toBeGreaterThan(-1);
  const found = /\.install_url = "([^"]+)"/.exec(source.slice(claude));
  expect(found).not.toBeNull();
  return (found as RegExpExecArray)[1];
}

describe("the fallback links", () => {
  it("open Claude Code's setup where the back end's install_url does", () => {
    expect(links.claudeCodeInstall).toBe(backendClaudeInstallUrl());
  });
});
