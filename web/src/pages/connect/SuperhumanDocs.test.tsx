import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler, said } from "../../test/fake-bridge";
import { SuperhumanDocsCard } from "./SuperhumanDocs";

const entry = (over: Record<string, unknown> = {}) => ({
  name: "velmoria-superhuman-docs",
  command: "",
  args: [],
  cwd: null,
  transport: "superhuman_docs",
  endpoint: "https://docs.example/apis/mcp",
  tenant_id: "ws-1",
  env_keys: ["SUPERHUMAN_DOCS_MCP_TOKEN"],
  connected: true,
  tools: [
    { name: "search", description: "", input_schema: "{}" },
    { name: "whoami", description: "", input_schema: "{}" },
  ],
  error: null,
  catalog_id: null,
  ...over,
});

/** The connection as the back end keeps it: one stored entry or none, and the token it was given. */
function service(start: { connects: boolean; error?: string } = { connects: true }) {
  const state: { stored: ReturnType<typeof entry> | null; token: string | null } = { stored: null, token: null };
  const handlers: Record<string, Handler> = {
    mcp_superhuman_docs_status: () => state.stored && { ...state.stored, error: null },
    mcp_connect_superhuman_docs: (args) => {
      const { token, tenantId } = args as { token: string; tenantId: string };
      if (token.trim() === "") throw "mcp error: Superhuman Docs MCP token must be 1 to 8192 characters";
      state.token = token;
      state.stored = start.connects
        ? entry({ tenant_id: tenantId })
        : entry({ tenant_id: tenantId, connected: false, tools: [], error: start.error ?? null });
      return state.stored;
    },
    mcp_retry_superhuman_docs: () => {
      state.stored = entry();
      return state.stored;
    },
    mcp_disconnect_superhuman_docs: () => {
      state.stored = null;
      state.token = null;
      return null;
    },
  };
  return { state, handlers };
}

async function mount(handlers: Record<string, Handler>, tenantId: string | null = "ws-1") {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <SuperhumanDocsCard tenantId={tenantId} />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

const tokenField = () => screen.getByLabelText("Personal access token") as HTMLInputElement;

async function paste(token: string) {
  fireEvent.change(tokenField(), { target: { value: token } });
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await flush(20);
  });
}

afterEach(() => vi.restoreAllMocks());

describe("the Superhuman Docs card", () => {
  it("takes the token once, shows the live tools, and disconnects", async () => {
    const { state, handlers } = service();
    const bridge = await mount(handlers);
    expect(tokenField().type).toBe("password");
    await paste("  secret-token  ");
    expect(bridge.callsOf("mcp_connect_superhuman_docs")).toEqual([{ token: "  secret-token  ", tenantId: "ws-1" }]);
    expect(state.token).toBe("  secret-token  ");
    expect(screen.getByText("Connected")).toBeTruthy();
    expect(screen.getByText("Tools: search, whoami")).toBeTruthy();
    expect(screen.queryByLabelText("Personal access token")).toBeNull();
    expect(document.body.innerHTML).not.toContain("secret-token");

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
      await flush(20);
    });
    expect(bridge.callsOf("mcp_disconnect_superhuman_docs")).toEqual([]);
    await answerConfirm("Disconnect");
    expect(bridge.callsOf("mcp_disconnect_superhuman_docs")).toEqual([{ tenantId: "ws-1" }]);
    expect(state.stored).toBeNull();
    expect(tokenField().value).toBe("");
  });

  it("keeps a connection whose start failed, with its reason, and retries it", async () => {
    const reason = said("mcp error: Superhuman Docs did not advertise any compatible reviewed read-only tools");
    const { handlers } = service({ connects: false, error: reason });
    const bridge = await mount(handlers);
    await paste("secret-token");
    expect(screen.getByText("Not connected")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Superhuman Docs did not advertise any compatible reviewed read-only tools.");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Retry" }));
      await flush(20);
    });
    expect(bridge.callsOf("mcp_retry_superhuman_docs")).toEqual([{ tenantId: "ws-1" }]);
    expect(screen.getByText("Connected")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the back end's refusal and empties the field", async () => {
    const { state, handlers } = service();
    handlers.mcp_connect_superhuman_docs = () => {
      throw "mcp error: Superhuman Docs MCP token contains invalid characters";
    };
    await mount(handlers);
    await paste("bad\ttoken");
    expect(screen.getByText("mcp error: Superhuman Docs MCP token contains invalid characters")).toBeTruthy();
    expect(tokenField().value).toBe("");
    expect(state.stored).toBeNull();
  });

  it("tells an unreadable state apart from a disconnected one", async () => {
    const bridge = await mount({
      mcp_superhuman_docs_status: () => {
        throw "mcp error: Superhuman Docs is connected in another Personal workspace";
      },
    });
    expect(screen.getByText("The connection's state could not be read.")).toBeTruthy();
    expect(screen.queryByLabelText("Personal access token")).toBeNull();
    expect(bridge.callsOf("mcp_superhuman_docs_status")).toEqual([{ tenantId: "ws-1" }]);
  });

  it("asks for a workspace when there is none", async () => {
    const bridge = await mount({}, null);
    expect(screen.getByText("Open your private workspace to connect Superhuman Docs.")).toBeTruthy();
    expect(bridge.calls).toHaveLength(0);
  });
});
