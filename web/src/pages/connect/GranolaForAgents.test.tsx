import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { GranolaForAgentsCard, PENDING_POLL_MS } from "./GranolaForAgents";

const ATTEMPT = "5b0c1b7e-2a1f-4c3e-9d8a-0f1e2d3c4b5a";
const URL = "https://auth.granola.test/oauth2/authorize?client_id=c&state=s";

type View = {
  id: string;
  label: string;
  email: null;
  workspace: null;
  status: "connected" | "unavailable";
  notes_enabled: boolean;
  transcripts_enabled: boolean;
};
const view = (id: string, label: string, status: View["status"] = "connected"): View => ({
  id,
  label,
  email: null,
  workspace: null,
  status,
  notes_enabled: true,
  transcripts_enabled: true,
});

/** The link as the back end keeps it: the accounts, the pending attempt, and what the browser did. */
function service(accounts: View[] = []) {
  const state = {
    accounts,
    pending: null as null | { attempt_id: string; phase: string; reason: string | null },
  };
  const page = () => ({ accounts: state.accounts, pending: state.pending });
  const handlers: Record<string, Handler> = {
    granola_accounts: () => page(),
    granola_connect_begin: () => {
      state.pending = { attempt_id: ATTEMPT, phase: "waiting", reason: null };
      return { attempt_id: ATTEMPT, authorize_url: URL };
    },
    granola_connect_cancel: () => {
      state.pending = null;
      return null;
    },
    granola_disconnect: (args) => {
      const { accountId } = args as { accountId: string };
      state.accounts = state.accounts.filter((a) => a.id !== accountId);
      return page();
    },
    granola_permissions: (args) => {
      const { notesEnabled, transcriptsEnabled } = args as { notesEnabled: boolean; transcriptsEnabled: boolean };
      state.accounts = state.accounts.map((a) => ({
        ...a,
        notes_enabled: notesEnabled,
        transcripts_enabled: transcriptsEnabled,
      }));
      return page();
    },
    open_external_url: () => null,
  };
  return { state, handlers };
}

async function mount(handlers: Record<string, Handler>, tenantId: string | null = "ws-1") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <GranolaForAgentsCard tenantId={tenantId} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush(20);
  });
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the Granola for agents card", () => {
  it("opens the sign-in in the browser, waits for it, and shows the linked account when it lands", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { state, handlers } = service();
    const bridge = await mount(handlers);
    expect(screen.getByText("No Granola account is linked yet.")).toBeTruthy();
    await click("Connect Granola");
    expect(bridge.callsOf("granola_connect_begin")).toEqual([{ tenantId: "ws-1", accountId: null }]);
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: URL }]);
    expect(screen.getByRole("status").textContent).toContain("Finish signing in to Granola in your browser.");
    expect(screen.queryByRole("button", { name: "Connect Granola" })).toBeNull();

    // The listener saves the connection; the next look shows it.
    state.pending = null;
    state.accounts = [view("a1", "Granola")];
    await act(async () => {
      vi.advanceTimersByTime(PENDING_POLL_MS);
      await flush(20);
    });
    expect(screen.getByText("Granola")).toBeTruthy();
    expect(screen.getByText("Connected")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("button", { name: "Connect another Granola account" })).toBeTruthy();
  });

  it("cancels a waiting sign-in", async () => {
    const { state, handlers } = service();
    state.pending = { attempt_id: ATTEMPT, phase: "waiting", reason: null };
    const bridge = await mount(handlers);
    await click("Cancel");
    expect(bridge.callsOf("granola_connect_cancel")).toEqual([{ tenantId: "ws-1", attemptId: ATTEMPT }]);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("tells a failed sign-in and lets it be dismissed", async () => {
    const { state, handlers } = service();
    state.pending = { attempt_id: ATTEMPT, phase: "failed", reason: "granola_sign_in_failed" };
    await mount(handlers);
    expect(screen.getByRole("status").textContent).toContain("The Granola sign-in did not complete.");
    await click("Dismiss");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("reconnects, disconnects and sets what agents may read", async () => {
    const { handlers } = service([view("a1", "Granola"), view("a2", "Work", "unavailable")]);
    const bridge = await mount(handlers);
    expect(screen.getByText("Unavailable: reconnect to use it again")).toBeTruthy();

    await act(async () => {
      fireEvent.click(screen.getByLabelText("Meeting transcripts"));
      await flush(20);
    });
    expect(bridge.callsOf("granola_permissions")).toEqual([
      { tenantId: "ws-1", notesEnabled: true, transcriptsEnabled: false },
    ]);
    expect((screen.getByLabelText("Meeting transcripts") as HTMLInputElement).checked).toBe(false);

    await act(async () => {
      fireEvent.click(screen.getAllByRole("button", { name: "Disconnect" })[1]);
      await flush(20);
    });
    expect(bridge.callsOf("granola_disconnect")).toEqual([]);
    await answerConfirm("Disconnect");
    expect(bridge.callsOf("granola_disconnect")).toEqual([{ tenantId: "ws-1", accountId: "a2" }]);
    expect(screen.queryByText("Work")).toBeNull();

    await click("Reconnect");
    expect(bridge.callsOf("granola_connect_begin")).toEqual([{ tenantId: "ws-1", accountId: "a1" }]);
  });

  it("says a refusal in words and keeps an unknown one as it came", async () => {
    const { handlers } = service([view("a1", "Granola")]);
    handlers.granola_connect_begin = () => {
      throw "mcp error: granola_account_limit";
    };
    await mount(handlers);
    await click("Connect another Granola account");
    expect(screen.getByRole("alert").textContent).toBe("You have linked as many Granola accounts as allowed.");

    handlers.granola_connect_begin = () => {
      throw "runtime error: call_authority_closed";
    };
    await click("Connect another Granola account");
    expect(screen.getByRole("alert").textContent).toBe("runtime error: call_authority_closed");
  });

  it("shows an honest state without a workspace or without the commands", async () => {
    const bridge = await mount(service().handlers, null);
    expect(screen.getByText("Open a workspace to link Granola for agents.")).toBeTruthy();
    expect(bridge.callsOf("granola_accounts")).toEqual([]);
  });

  it("says when this version has no Granola link", async () => {
    await mount({});
    expect(screen.queryByRole("button", { name: "Connect Granola" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
