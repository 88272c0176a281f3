import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ServiceReachProvider } from "../../components/ui/ServiceReach";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { ConnectorsBody } from "./ConnectorCards";

const ID_A = "a".repeat(32);
const ID_B = "b".repeat(32);

const account = (id: string, source: string, label: string, primary: boolean) => ({
  account_id: id,
  source,
  storage_source: source === "gmail" || source === "drive" || source === "calendar" ? "google" : null,
  label,
  account_email: `${label.toLowerCase()}@example.com`,
  is_primary: primary,
  connected: true,
  expires_at: null,
  expired: false,
});

/** A runtime double: accounts per source, a readiness map, and every begin answering a link. */
function runtime(accounts: Record<string, ReturnType<typeof account>[]> = {}) {
  const handlers: Record<string, Handler> = {
    connector_oauth_configured: () => ({ google: true, github: true, notion: false }),
    connector_oauth_status: (a) => ({ source: (a as { source: string }).source, provider: "x", configured: true, connected: false, account_email: null, expires_at: null, expired: null }),
    connector_accounts_list: (a) => {
      const source = (a as { source: string }).source;
      return { source, provider: "x", configured: true, accounts: accounts[source] ?? [] };
    },
    connector_google_oauth_begin: () => ({ configured: true, source: "google", provider: "google", authorize_url: "https://accounts.example/consent", state: "s", redirect_uri: null, reason: null }),
    connector_oauth_begin: () => ({ configured: true, source: "github", provider: "github", authorize_url: "https://github.example/authorize", state: "s", redirect_uri: null, reason: null }),
    connector_oauth_account_begin: () => ({ configured: false, source: "notion", provider: "notion", authorize_url: null, state: null, redirect_uri: null, reason: "no app" }),
    open_external_url: () => null,
    github_document_credential_status: () => ({ source: "github", connected: false, credential_type: null, account_label: null, token_suffix: null, expires_at: null, expired: null, github_login: null, viewer_github_login: null, viewer_linked_at: null, viewer_can_replace: null, viewer_can_manage: null, viewer_github_ready: null }),
  };
  return handlers;
}

/** The sign-in wait's clock and pauses, moved by the test alone. */
const clock = { at: 0, pauses: [] as (() => void)[] };
const deps = {
  now: () => clock.at,
  wait: (ms: number) =>
    new Promise<void>((resolve) => {
      clock.pauses.push(() => {
        clock.at += ms;
        resolve();
      });
    }),
};

async function pass() {
  await act(async () => {
    for (const resume of clock.pauses.splice(0)) resume();
    await flush(30);
  });
}

async function mount(handlers: Record<string, Handler>, { inPage = false } = {}) {
  clock.at = 0;
  clock.pauses = [];
  const bridge = installBridge(handlers);
  const body = <ConnectorsBody tenantId="ws1" deps={deps} />;
  render(<LocaleProvider>{inPage ? <ServiceReachProvider>{body}</ServiceReachProvider> : body}</LocaleProvider>);
  await act(() => flush(30));
  return bridge;
}

const card = (source: string) => document.querySelector(`[data-source="${source}"].connector-card`) as HTMLElement;

afterEach(() => vi.restoreAllMocks());

describe("connector cards", () => {
  it("offers Sync now only under a source that has an account", async () => {
    await mount({ ...runtime({ drive: [account(ID_A, "drive", "Work", true)] }), connector_sync_state: () => null, connector_ingestion_get: () => null });
    const google = card("google");
    const sourceOf = (button: HTMLElement) => button.closest("[data-source]")?.getAttribute("data-source");
    const syncs = within(google).getAllByRole("button", { name: "Sync now" });
    expect(syncs.map(sourceOf)).toEqual(["drive"]);
  });

  it("asks Google for the ticked products in the back end's order and opens the link", async () => {
    const bridge = await mount(runtime());
    const google = within(card("google"));
    const connect = google.getByRole("button", { name: "Connect Google" }) as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    fireEvent.click(google.getByLabelText("Drive"));
    fireEvent.click(google.getByLabelText("Gmail"));
    await act(async () => {
      fireEvent.click(connect);
      await flush(20);
    });
    expect(bridge.callsOf("connector_google_oauth_begin")).toEqual([{ tenantId: "ws1", sources: ["gmail", "drive"], accountLabel: null }]);
    expect(bridge.callsOf("open_external_url")).toEqual([{ url: "https://accounts.example/consent" }]);
    expect(google.getByText(/Finish in your browser/)).toBeTruthy();
  });

  it("after the link opens, a new account of the source shows the card connected and lists it", async () => {
    const accounts: Record<string, ReturnType<typeof account>[]> = { notion: [account(ID_A, "notion", "Work", true)] };
    const handlers = runtime(accounts);
    handlers.connector_oauth_begin = () => ({ configured: true, source: "notion", provider: "notion", authorize_url: "https://notion.example/authorize", state: null, redirect_uri: null, reason: null });
    handlers.connector_oauth_configured = () => ({ notion: true });
    await mount(handlers);
    const notion = within(card("notion"));
    await act(async () => {
      fireEvent.click(notion.getByRole("button", { name: "Connect Notion" }));
      await flush(30);
    });
    expect(notion.getByText(/Finish in your browser/)).toBeTruthy();
    // The account that was already there is no news.
    await pass();
    expect(notion.getByText(/Finish in your browser/)).toBeTruthy();
    accounts.notion.push(account(ID_B, "notion", "Second", false));
    await pass();
    expect(notion.getByText("The account is connected.")).toBeTruthy();
    expect(notion.getByText("Second")).toBeTruthy();
    expect(clock.pauses).toEqual([]);
  });

  it("gives up waiting for the sign-in after five minutes", async () => {
    const handlers = runtime();
    handlers.connector_oauth_begin = () => ({ configured: true, source: "notion", provider: "notion", authorize_url: "https://notion.example/authorize", state: null, redirect_uri: null, reason: null });
    handlers.connector_oauth_configured = () => ({ notion: true });
    await mount(handlers);
    const notion = within(card("notion"));
    await act(async () => {
      fireEvent.click(notion.getByRole("button", { name: "Connect Notion" }));
      await flush(30);
    });
    for (let i = 0; i < 150; i += 1) await pass();
    expect(notion.getByText(/Finish in your browser/)).toBeTruthy();
    await pass();
    expect(notion.getByText("The sign-in did not finish in time. Try again when you are ready.")).toBeTruthy();
    expect(clock.pauses).toEqual([]);
  });

  it("GitHub connects for the workspace or for the member alone", async () => {
    const bridge = await mount(runtime());
    const github = within(card("github"));
    await act(async () => {
      fireEvent.click(github.getByRole("button", { name: "Connect for the workspace" }));
      await flush(20);
    });
    await act(async () => {
      fireEvent.click(github.getByRole("button", { name: "Connect for me" }));
      await flush(20);
    });
    expect(bridge.callsOf("connector_oauth_begin")).toEqual([
      { tenantId: "ws1", source: "github", forSelf: null },
      { tenantId: "ws1", source: "github", forSelf: true },
    ]);
  });

  it("a source without a sign-in app says why and what is left, and offers no connection or other account", async () => {
    const handlers = runtime();
    // The readiness read knows GitHub's app, but this workspace's sign-in answers without one.
    handlers.connector_oauth_begin = () => ({ configured: false, source: "github", provider: "github", authorize_url: null, state: null, redirect_uri: null, reason: "no app" });
    const bridge = await mount(handlers);
    const notion = within(card("notion"));
    expect(notion.getByText(/^Notion sign-in is not set up for this workspace yet, so there is nothing to connect here\./)).toBeTruthy();
    expect(notion.queryByRole("button", { name: "Add another account" })).toBeNull();
    expect(notion.queryByRole("button", { name: "Connect Notion" })).toBeNull();
    expect(notion.queryByText("Not available yet")).toBeNull();
    const github = within(card("github"));
    await act(async () => {
      fireEvent.click(github.getByRole("button", { name: "Connect for the workspace" }));
      await flush(20);
    });
    expect(github.getByRole("status").textContent).toBe("GitHub sign-in is not set up for this workspace yet. Use a token instead: it connects GitHub without a sign-in page.");
    expect(github.queryByRole("button", { name: "Connect for the workspace" })).toBeNull();
    expect(github.queryByRole("button", { name: "Connect for me" })).toBeNull();
    fireEvent.click(github.getByRole("button", { name: "Use a token instead" }));
    expect(github.getByLabelText("GitHub fine-grained token")).toBeTruthy();
    expect(bridge.callsOf("open_external_url")).toEqual([]);
  });

  it("a browser that does not open says so", async () => {
    const handlers = runtime();
    handlers.open_external_url = () => {
      throw "the desktop refused";
    };
    await mount(handlers);
    const github = within(card("github"));
    await act(async () => {
      fireEvent.click(github.getByRole("button", { name: "Connect for the workspace" }));
      await flush(20);
    });
    expect(github.getByText("Your browser did not open.")).toBeTruthy();
  });

  it("a blank name for another account is refused before anything is asked", async () => {
    const handlers = runtime();
    handlers.connector_oauth_configured = () => ({ google: true, github: true, notion: true });
    const bridge = await mount(handlers);
    const notion = within(card("notion"));
    fireEvent.change(notion.getByLabelText("Name for another account"), { target: { value: "   " } });
    await act(async () => {
      fireEvent.click(notion.getByRole("button", { name: "Add another account" }));
      await flush(10);
    });
    expect(notion.getByText("An account name is required.")).toBeTruthy();
    expect(bridge.callsOf("connector_oauth_account_begin")).toEqual([]);
  });

  it("a Google hand-back for this workspace reads the accounts again; another workspace's is ignored", async () => {
    const accounts: Record<string, ReturnType<typeof account>[]> = {};
    const bridge = await mount(runtime(accounts));
    expect(within(card("google")).getAllByText("No account is connected yet.")).toHaveLength(3);
    accounts.gmail = [account(ID_A, "gmail", "Work", true)];
    await act(async () => {
      bridge.emit("connect:google-claim", { tenantId: "other", ok: true });
      await flush(20);
    });
    expect(screen.queryByText("Work")).toBeNull();
    await act(async () => {
      bridge.emit("connect:google-claim", { tenantId: "ws1", ok: true });
      await flush(30);
    });
    expect(screen.getByText("Google is connected. The accounts below are up to date.")).toBeTruthy();
    expect(within(card("google")).getByText("Work")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("Google is connected. The accounts below are up to date.")).toBeNull();
  });

  it.each([
    ["connect:google-claim", { tenantId: "ws1", ok: false, reason: "started_by_someone_else" }, "This Google sign-in was started by someone else. Start it again from this screen."],
    ["connect:google-claim", { tenantId: "ws1", ok: false, reason: "expired" }, "This Google sign-in took too long and expired. Start it again."],
    ["connect:google-claim", { tenantId: "ws1", ok: false, reason: "failed" }, "The Google sign-in could not be finished. Try connecting again."],
    ["connect:github-sign-in", { tenantId: "ws1", ok: true, workspaceConnection: true }, "GitHub is connected for the workspace."],
    ["connect:github-sign-in", { tenantId: "ws1", ok: true, workspaceConnection: false }, "Your own GitHub account is linked."],
    ["connect:github-sign-in", { tenantId: "ws1", ok: false, reason: "started_by_someone_else" }, "This GitHub sign-in was started by someone else. Start it again from this screen."],
    ["connect:github-sign-in", { tenantId: "ws1", ok: false, reason: "expired" }, "This GitHub sign-in took too long and expired. Start it again."],
    ["connect:github-sign-in", { tenantId: "ws1", ok: false, reason: "failed" }, "The GitHub sign-in could not be finished. Try connecting again."],
  ])("%s %j tells the member %j", async (event, payload, sentence) => {
    const bridge = await mount(runtime());
    await act(async () => {
      bridge.emit(event, payload);
      await flush(10);
    });
    expect(screen.getByText(sentence)).toBeTruthy();
  });

  it("renames an account with the trimmed name and disconnects one, showing its receipt", async () => {
    const accounts = { notion: [account(ID_A, "notion", "Work", true), account(ID_B, "notion", "Home", false)] };
    const handlers = runtime(accounts);
    handlers.connector_account_rename = (a) => {
      const { accountId, accountLabel } = a as { accountId: string; accountLabel: string };
      const found = accounts.notion.find((x) => x.account_id === accountId)!;
      found.label = accountLabel;
      return found;
    };
    handlers.connector_account_disconnect = (a) => {
      const { accountId } = a as { accountId: string };
      accounts.notion = accounts.notion.filter((x) => x.account_id !== accountId);
      return { source: "notion", account_id: accountId, chunks_deleted: 12, token_deleted: true, sync_state_deleted: true, config_deleted: false, provider_revoke_status: "revoked", promoted_account_id: ID_B };
    };
    const bridge = await mount(handlers);
    const notion = within(card("notion"));
    fireEvent.click(notion.getByRole("button", { name: "Rename Home" }));
    fireEvent.change(notion.getByLabelText("Account name"), { target: { value: "  Family " } });
    await act(async () => {
      fireEvent.click(notion.getByRole("button", { name: "Save name" }));
      await flush(30);
    });
    expect(bridge.callsOf("connector_account_rename")).toEqual([{ tenantId: "ws1", source: "notion", accountId: ID_B, accountLabel: "Family" }]);
    expect(notion.getByText("Family")).toBeTruthy();

    await act(async () => {
      fireEvent.click(notion.getByRole("button", { name: "Disconnect Work" }));
      await flush(30);
    });
    expect(bridge.callsOf("connector_account_disconnect")).toEqual([]);
    expect(await answerConfirm("Disconnect", 30)).toBe("Disconnect Work? Its indexed items and its sign-in are removed for good.");
    expect(notion.queryByText("Work")).toBeNull();
    expect(notion.getByText("Indexed items removed: 12")).toBeTruthy();
    expect(notion.getByText("Another account became the primary one.")).toBeTruthy();
  });

  it("a disconnect the member cancels sends nothing", async () => {
    const bridge = await mount(runtime({ notion: [account(ID_A, "notion", "Work", true)] }));
    await act(async () => {
      fireEvent.click(within(card("notion")).getByRole("button", { name: "Disconnect Work" }));
      await flush(10);
    });
    await answerConfirm("Cancel", 10);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.callsOf("connector_account_disconnect")).toEqual([]);
  });

  it("disconnects a documents source as a whole and shows the runtime's receipt; a refusal shows its text", async () => {
    const handlers = runtime();
    let refuse = true;
    handlers.document_source_disconnect = () => {
      if (refuse) throw "tenant error: runtime returned 403: personal owner requires a personal credential";
      return { source: "onedrive", chunks_deleted: 0, token_deleted: false, sync_state_deleted: false, config_deleted: false, provider_revoke_status: "skipped" };
    };
    let connected = true;
    handlers.connector_oauth_status = (a) => ({ source: (a as { source: string }).source, provider: "x", configured: true, connected, account_email: null, expires_at: null, expired: null });
    const bridge = await mount(handlers);
    const onedrive = within(card("onedrive"));
    await act(async () => {
      fireEvent.click(onedrive.getByRole("button", { name: "Disconnect OneDrive entirely" }));
      await flush(20);
    });
    await answerConfirm("Disconnect");
    expect(onedrive.getByText("tenant error: runtime returned 403: personal owner requires a personal credential")).toBeTruthy();
    refuse = false;
    connected = false;
    await act(async () => {
      fireEvent.click(onedrive.getByRole("button", { name: "Disconnect OneDrive entirely" }));
      await flush(20);
    });
    await answerConfirm("Disconnect");
    expect(bridge.callsOf("document_source_disconnect")).toEqual([
      { tenantId: "ws1", source: "onedrive" },
      { tenantId: "ws1", source: "onedrive" },
    ]);
    expect(onedrive.getByText("onedrive is disconnected.")).toBeTruthy();
    expect(onedrive.getByText("Indexed items removed: 0")).toBeTruthy();
    // Once the status reads it as not connected, only the receipt stays.
    expect(onedrive.queryByRole("button", { name: "Disconnect OneDrive entirely" })).toBeNull();
    // Only the documents sources offer it, and only while connected.
    expect(within(card("notion")).queryByRole("button", { name: /entirely/ })).toBeNull();
    expect(within(card("github")).queryByRole("button", { name: /entirely/ })).toBeNull();
  });

  it.each([
    ["github", "GitHub fine-grained token", "github_document_credential_set", "github_pat_x", null],
    ["hubspot", "HubSpot private-app access token", "hubspot_credential_set", "pat-na1-x", "Sales"],
  ])("a %s token goes out as typed and the field is emptied once stored", async (source, field, command, token, label) => {
    const handlers = runtime();
    handlers[command] = () => ({ source, connected: true, credential_type: "token", account_label: label, token_suffix: "wxyz", expires_at: null, expired: null });
    const bridge = await mount(handlers);
    const c = within(card(source));
    fireEvent.click(c.getByRole("button", { name: "Use a token instead" }));
    fireEvent.change(c.getByLabelText(field), { target: { value: token } });
    if (label) fireEvent.change(c.getByLabelText("Name for this account (optional)"), { target: { value: label } });
    await act(async () => {
      fireEvent.click(c.getByRole("button", { name: "Store token" }));
      await flush(20);
    });
    expect(bridge.callsOf(command)).toEqual([{ tenantId: "ws1", accessToken: token, accountLabel: label, newAccount: false }]);
    expect((c.getByLabelText(field) as HTMLInputElement).value).toBe("");
    expect(c.getByText("The token ending in wxyz is stored.")).toBeTruthy();
  });

  it("a refused token stays in the field with the refusal shown", async () => {
    const handlers = runtime();
    handlers.github_document_credential_set = () => {
      throw "tenant error: a GitHub fine-grained token is required";
    };
    await mount(handlers);
    const c = within(card("github"));
    fireEvent.click(c.getByRole("button", { name: "Use a token instead" }));
    fireEvent.change(c.getByLabelText("GitHub fine-grained token"), { target: { value: "ghp_old" } });
    await act(async () => {
      fireEvent.click(c.getByRole("button", { name: "Store token" }));
      await flush(20);
    });
    expect(c.getByText("tenant error: a GitHub fine-grained token is required")).toBeTruthy();
    expect((c.getByLabelText("GitHub fine-grained token") as HTMLInputElement).value).toBe("ghp_old");
  });

  it("falls back to the built-in catalogue when readiness cannot be read", async () => {
    const handlers = runtime();
    handlers.connector_oauth_configured = () => {
      throw "tenant error: runtime readiness response has no connector_oauth_configured";
    };
    await mount(handlers);
    expect(screen.getByText("Could not check which connections are set up right now, so every connection is shown.")).toBeTruthy();
    expect(card("notion")).toBeTruthy();
    // Unknown is not "no app": the connect button stays.
    expect(within(card("notion")).getByRole("button", { name: "Connect Notion" })).toBeTruthy();
    expect(screen.queryByText(/readiness response/)).toBeNull();
  });

  it("a card whose reads fail says so in one quiet line per read and reads again on request", async () => {
    const handlers = runtime({ notion: [account(ID_A, "notion", "Work", true)] });
    let fail = true;
    const list = handlers.connector_accounts_list;
    handlers.connector_accounts_list = (a) => {
      if (fail) throw "tenant error: runtime returned 502: upstream down";
      return list(a);
    };
    await mount(handlers);
    const notion = within(card("notion"));
    expect(notion.getAllByText("Could not read this right now.")).toHaveLength(1);
    expect(notion.queryByText(/upstream down/)).toBeNull();
    fail = false;
    await act(async () => {
      fireEvent.click(notion.getByRole("button", { name: "Try again" }));
      await flush(30);
    });
    expect(notion.getByText("Work")).toBeTruthy();
    expect(notion.queryByText("Could not read this right now.")).toBeNull();
  });

  it("on a page that says the service is out of reach, no card adds a retry line, even for a failure that follows from it", async () => {
    const handlers = runtime({ notion: [account(ID_A, "notion", "Work", true)] });
    handlers.connector_accounts_list = () => {
      throw "tenant error: runtime unreachable: connection refused";
    };
    handlers.connector_oauth_status = () => {
      throw "call_authority_unavailable: the membership lookup did not answer";
    };
    await mount(handlers, { inPage: true });
    expect(screen.getAllByText(/could not reach your workspace's service/).length).toBe(1);
    expect(screen.queryByText("Could not read this right now.")).toBeNull();
  });

  it("says once that this build has none of it when the commands are missing", async () => {
    await mount({});
    expect(screen.getAllByText("This part of Velmoria is not ready in this version yet. It arrives with a later update.")).toHaveLength(1);
    expect(screen.queryByText(/Command \S+ not found/)).toBeNull();
  });
});
