// Connect's linked accounts, Connect's inference pool and Home's accounts strip keep each other
// current through "velmoria:machine-account-truth-changed".
import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import { claudeCommands } from "../pages/connect/ClaudeAccounts";
import { PoolBody } from "../pages/connect/InferencePool";
import { LinkedAccountsSection } from "../pages/connect/LinkedAccounts";
import { LinkedAccountsStrip } from "../pages/home/LinkedAccountsStrip";
import { answerConfirm } from "../test/confirm";
import { flush, installBridge, type Handler } from "../test/fake-bridge";
import { BroadcastEvents } from "./events";

const account = (id: string, label: string) => ({
  id,
  label,
  email: `${id}@example.com`,
  is_ambient: false,
  is_default: false,
  status: "linked",
  drift_notice: null,
});

function world(overrides: Record<string, Handler> = {}) {
  let accounts = [account("a1", "Work")];
  let claudeInstalled = true;
  const handlers: Record<string, Handler> = {
    claude_cli_status: () => ({ installed: claudeInstalled, install_url: "https://example.com/setup" }),
    refresh_cli_status: () => {
      claudeInstalled = true;
      return { installed: true, install_url: "https://example.com/setup" };
    },
    claude_accounts_pending_login: () => null,
    claude_account_grants_list: () => [],
    claude_accounts_list: () => accounts,
    claude_accounts_remove: () => {
      accounts = [];
      return [account("a2", "Spare")];
    },
    claude_accounts_refresh: () => ({ id: "a1", status: "logged_in" }),
    codex_accounts_list: () => [],
    codex_cli_status: () => ({ installed: true, install_url: "https://example.com/codex" }),
    machine_subscription_plane_status: () => "signed_in",
    machine_account_cli_snapshot: () => ({ claude_cli: { installed: claudeInstalled, install_url: "https://x" }, ambient_accounts: [] }),
    inference_pool_governance: () => ({ policy: "default", allow_china_egress: false, allow_shared_keys: false, providers: [], allowed_providers: [] }),
    ...overrides,
  };
  return {
    handlers,
    setInstalled: (v: boolean) => {
      claudeInstalled = v;
    },
  };
}

async function mountAll(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  const heard: string[] = [];
  const hear = () => heard.push("changed");
  window.addEventListener(BroadcastEvents.machineAccountTruthChanged, hear);
  const view = render(
    <LocaleProvider>
      <LinkedAccountsSection
        program="Claude Code"
        provider="claude"
        title="Accounts"
        body=""
        idPrefix="acc"
        tenantId="ws1"
        workspaces={[{ id: "ws1", name: "Acme" }]}
        commands={claudeCommands}
      />
      <div data-testid="pool">
        <PoolBody tenantId="ws1" />
      </div>
      <LinkedAccountsStrip tenantId="ws1" />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  view.unmount = ((unmount) => () => {
    window.removeEventListener(BroadcastEvents.machineAccountTruthChanged, hear);
    unmount();
  })(view.unmount);
  return { bridge, heard, view };
}

describe("the machine-account broadcast", () => {
  it("is not sent by reading alone, and a refused change sends nothing", async () => {
    const { handlers } = world({
      claude_accounts_remove: () => {
        throw "runtime error: registry locked";
      },
    });
    const { bridge, heard, view } = await mountAll(handlers);
    expect(heard).toEqual([]);
    expect(bridge.callsOf("machine_account_cli_snapshot")).toHaveLength(2); // the pool and the strip, once each

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Remove" }));
      await flush(10);
    });
    await answerConfirm("Remove", 10);
    expect(bridge.callsOf("claude_accounts_remove")).toHaveLength(1);
    expect(heard).toEqual([]);
    expect(bridge.callsOf("machine_account_cli_snapshot")).toHaveLength(2);
    view.unmount();
  });

  it("after a change on Connect, the strip and the pool read again", async () => {
    const { handlers } = world();
    const { bridge, heard, view } = await mountAll(handlers);
    const strip = () => within(screen.getByTestId("linked-accounts"));
    expect(strip().getByText(/Work/)).toBeTruthy();

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Remove" }));
      await flush(10);
    });
    await answerConfirm("Remove", 20);
    expect(heard).toEqual(["changed"]);
    // Each surface read once more, and the strip now shows what the back end lists.
    expect(bridge.callsOf("machine_account_cli_snapshot")).toHaveLength(4);
    expect(bridge.callsOf("machine_subscription_plane_status")).toHaveLength(4);
    expect(bridge.callsOf("claude_accounts_list").length).toBeGreaterThanOrEqual(3);
    expect(strip().queryByText(/Work/)).toBeNull();
    expect(strip().getByText(/No Claude or Codex account is linked/)).toBeTruthy();
    view.unmount();
  });

  it("a program found on a fresh look reaches the pool", async () => {
    const w = world();
    w.setInstalled(false);
    const { heard, view } = await mountAll(w.handlers);
    const pool = within(screen.getByTestId("pool"));
    expect(pool.getByText("Claude Code is not installed.")).toBeTruthy();

    await act(async () => {
      fireEvent.click(screen.getAllByRole("button", { name: "Check again" })[0]);
      await flush(20);
    });
    expect(heard).toEqual(["changed"]);
    expect(pool.getByText("Claude Code is installed.")).toBeTruthy();
    view.unmount();
  });

  it("a check on Home reaches the pool, and the strip keeps what it showed while it reads again", async () => {
    const { handlers } = world();
    const { bridge, heard, view } = await mountAll(handlers);
    const chip = screen.getByTestId("linked-claude-a1");
    await act(async () => {
      fireEvent.click(within(chip).getByRole("button", { name: "Check again" }));
      await flush(20);
    });
    expect(heard).toEqual(["changed"]);
    expect(bridge.callsOf("machine_account_cli_snapshot")).toHaveLength(4);
    // The chip stayed mounted through the re-read, so its answer is still on screen.
    expect(within(screen.getByTestId("linked-claude-a1")).getByText("Checked just now.")).toBeTruthy();
    view.unmount();
  });
});
