import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import ConnectPage from "../ConnectPage";

// The sections are tested on their own; here each is a stand-in carrying its own section id.
const { stub } = vi.hoisted(() => ({ stub: (id: string) => () => <section id={id} /> }));
vi.mock("./ActingWorkspace", () => ({ ActingWorkspace: () => null }));
vi.mock("./AdvancedSetup", () => ({ AdvancedSetupSection: stub("connect-advanced") }));
vi.mock("./BuilderSessions", () => ({ BuilderSessionsSection: stub("connect-builder-sessions") }));
vi.mock("./ApiKeys", () => ({ ApiKeysSection: ({ idPrefix }: { idPrefix: string }) => <section id={idPrefix} /> }));
vi.mock("./ClaudeAccounts", () => ({ ClaudeAccountsSection: stub("connect-claude-accounts") }));
vi.mock("./CodexAccounts", () => ({ CodexAccountsSection: stub("connect-codex-accounts") }));
vi.mock("./ConnectorCards", () => ({ ConnectorCardsSection: stub("connect-connectors") }));
vi.mock("./ConnectorRequest", () => ({ ConnectorRequestSection: stub("connect-request") }));
vi.mock("./GenerationBackends", () => ({ GenerationBackendsSection: stub("connect-generation") }));
vi.mock("./GranolaForAgents", () => ({ GranolaForAgentsSection: stub("connect-granola-agents") }));
vi.mock("./InferencePool", () => ({ InferencePoolSection: stub("connect-inference-pool") }));
vi.mock("./SuperhumanDocs", () => ({ SuperhumanDocsSection: stub("connect-superhuman-docs") }));
vi.mock("./LinearSource", () => ({ LinearSourceSection: stub("connect-linear") }));
vi.mock("./OwnCalls", () => ({ OwnCallsSection: stub("connect-own-calls") }));
vi.mock("./ToolServers", () => ({ ToolServersSection: stub("connect-tool-servers") }));
vi.mock("./WhatsApp", () => ({ WhatsAppSection: stub("connect-whatsapp") }));
vi.mock("../settings/NotesFolder", () => ({ PersonalNotesFolderSection: stub("connect-notes-folder") }));
vi.mock("../routing", () => ({ EngineOrderSection: stub("connect-engine-order") }));

const renderPage = () =>
  render(
    <LocaleProvider>
      <ConnectPage />
    </LocaleProvider>,
  );

describe("the Connect page", () => {
  afterEach(() => window.history.replaceState(null, "", "/connect/"));

  it("shows one part at a time, chosen from its index, each under its heading and holding its own sections", () => {
    const { container } = renderPage();
    const index = screen.getByRole("tablist", { name: "On this page" });
    const tabs = within(index).getAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual(["Sources and meetings", "Accounts, keys and models", "Tools for your agents", "Advanced"]);
    const where = (id: string) => container.querySelector(`#${id}`)?.closest("[id^='connect-part-']")?.id;
    expect(where("connect-connectors")).toBe("connect-part-sources");
    expect(where("connect-api-keys")).toBe("connect-part-accounts");
    expect(where("connect-tool-servers")).toBe("connect-part-tools");
    expect(where("connect-superhuman-docs")).toBe("connect-part-tools");
    expect(where("connect-builder-sessions")).toBe("connect-part-advanced");
    // Every section stays on the page, shown or not.
    expect(container.querySelectorAll("section[id^='connect-']:not([id^='connect-part-'])")).toHaveLength(17);
    const shown = () => screen.getAllByRole("tabpanel").map((panel) => within(panel).getByRole("heading", { level: 2 }).textContent);
    expect(shown()).toEqual(["Sources and meetings"]);
    fireEvent.click(within(index).getByRole("tab", { name: "Tools for your agents" }));
    expect(shown()).toEqual(["Tools for your agents"]);
    expect(window.location.hash).toBe("#connect-part-tools");
  });

  it("opens the part holding the section a link names", () => {
    window.history.replaceState(null, "", "/connect/#connect-claude-accounts");
    renderPage();
    expect(screen.getByRole("tab", { name: "Accounts, keys and models" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getAllByRole("tabpanel")).toHaveLength(1);
  });
});
