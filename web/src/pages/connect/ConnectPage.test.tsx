import { render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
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

describe("the Connect page", () => {
  it("opens with an index whose every entry leads to its part, and keeps each section's own id inside a part", () => {
    const { container } = render(
      <LocaleProvider>
        <ConnectPage />
      </LocaleProvider>,
    );
    const index = screen.getByRole("navigation", { name: "On this page" });
    const links = within(index).getAllByRole("link");
    expect(links.map((a) => a.textContent)).toEqual(["Sources and meetings", "Accounts, keys and models", "Tools for your agents", "Advanced"]);
    for (const link of links) {
      const part = container.querySelector(link.getAttribute("href") as string);
      expect(part?.tagName).toBe("SECTION");
      expect(within(part as HTMLElement).getByRole("heading", { level: 2 }).textContent).toBe(link.textContent);
    }
    // The index comes before every part.
    expect(index.compareDocumentPosition(container.querySelector("#connect-part-sources")!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    const where = (id: string) => container.querySelector(`#${id}`)?.closest("[id^='connect-part-']")?.id;
    expect(where("connect-connectors")).toBe("connect-part-sources");
    expect(where("connect-api-keys")).toBe("connect-part-accounts");
    expect(where("connect-tool-servers")).toBe("connect-part-tools");
    expect(where("connect-superhuman-docs")).toBe("connect-part-tools");
    expect(where("connect-builder-sessions")).toBe("connect-part-advanced");
    expect(container.querySelectorAll("section[id^='connect-']:not([id^='connect-part-'])")).toHaveLength(17);
  });
});
