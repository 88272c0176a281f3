import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { flush, installBridge } from "../../test/fake-bridge";
import { Wizard } from "./Wizard";

const brief = (over: Record<string, unknown>) => ({
  tenant_id: "me",
  state: "still_filling",
  produced: false,
  opened: false,
  partial: null,
  plain_body: null,
  observations: [],
  reason: "inference_key_required",
  device_brief_eligible: true,
  ...over,
});

/** The wizard at its last step, after the first sync began; the first brief as `first` says. */
async function atFirstSync(first: () => unknown, device: () => unknown = () => null) {
  window.localStorage.clear();
  const bridge = installBridge({ connector_oauth_configured: () => ({}), get_first_proof: first, first_proof_device_brief: device, record_first_proof_opened: () => null });
  render(
    <LocaleProvider>
      <Wizard tenantId="me" initialStep="scope" preselected={[]} showAiOnFirstSync={false} onAiStep={() => {}} onExit={() => {}} onSkip={() => {}} />
    </LocaleProvider>,
  );
  await act(() => flush(10));
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await flush(20);
  });
  return bridge;
}

describe("the first brief after the first sync", () => {
  const observed = { text: "You meet Ana every week [k1].", sources: [{ source_path: "notes/ana.md", excerpt: "Ana, weekly", score: 0.9, title: null, created_at: null }] };
  it.each([
    ["its written body", { plain_body: "You meet Ana every week." }],
    ["its observations when it has no written body", { plain_body: null, observations: [observed] }],
    ["its observations when its written body is blank", { plain_body: "  ", observations: [observed] }],
  ])("waiting on an inference key, is built on this computer, read again and shown from %s", async (_, ready) => {
    let state = brief({});
    const bridge = await atFirstSync(
      () => state,
      () => {
        state = brief({ state: "ready", produced: true, ...ready });
        return { submitted_count: 1, accepted_count: 1, state: "ready", partial: false, blocked: null };
      },
    );
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Build it on this computer" }));
      await flush(20);
    });
    expect(bridge.callsOf("first_proof_device_brief")).toEqual([{ tenantId: "me", maxCitations: null }]);
    expect(bridge.callsOf("get_first_proof").length).toBeGreaterThanOrEqual(2);
    expect(screen.getByText("You meet Ana every week.")).toBeTruthy();
    expect(screen.queryByText(/\[k1\]/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Build it on this computer" })).toBeNull();
  });

  it.each([
    ["a brief that waits for a source", { reason: "no_briefable_source", device_brief_eligible: null }],
    ["one this computer may not build", { device_brief_eligible: false }],
    ["one already ready", { state: "ready", produced: true, plain_body: "Ready." }],
  ])("offers no on-device build for %s", async (_, over) => {
    await atFirstSync(() => brief(over));
    expect(screen.getByText("Your first brief")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Build it on this computer" })).toBeNull();
  });
});

describe("the welcome step's sources", () => {
  const welcome = async (configured: Record<string, boolean>, language: "en" | "es" = "en") => {
    window.localStorage.clear();
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    installBridge({ connector_oauth_configured: () => configured });
    render(
      <LocaleProvider>
        <Wizard tenantId="me" initialStep="welcome" preselected={null} showAiOnFirstSync={false} onAiStep={() => {}} onExit={() => {}} onSkip={() => {}} />
      </LocaleProvider>,
    );
    await act(() => flush(10));
  };
  const card = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) });

  it("a source this install cannot sign in to is not shown picked and says why on its card", async () => {
    await welcome({ google: false, notion: false });
    for (const name of ["Gmail", "Google Calendar", "Notion", "Google Drive"]) {
      expect((card(name) as HTMLButtonElement).disabled).toBe(true);
      expect(card(name).getAttribute("aria-pressed")).toBe("false");
      expect(card(name).textContent).toContain("Its sign-in is not set up on this install yet.");
    }
  });

  it("a source it can sign in to is picked as before, with no reason on it", async () => {
    await welcome({ google: true, notion: true });
    for (const name of ["Gmail", "Google Calendar", "Notion", "Google Drive"]) {
      expect((card(name) as HTMLButtonElement).disabled).toBe(false);
      expect(card(name).getAttribute("aria-pressed")).toBe("true");
    }
    expect(screen.queryByTestId("source-not-set-up")).toBeNull();
  });

  it.each([
    ["en", ["Gmail", "Google Calendar", "Notion", "Google Drive", "Zoom", "iMessage", "Voice Notes"]],
    ["es", ["Gmail", "Google Calendar", "Notion", "Google Drive", "Zoom", "iMessage", "Notas de voz"]],
  ] as const)("names every source in %s", async (language, names) => {
    await welcome({ google: true, notion: true }, language);
    const shown = [...document.querySelectorAll(".choice-card strong")].map((el) => el.textContent);
    expect(shown).toEqual(names);
  });
});

describe("the connect step's services", () => {
  const connectStep = async (configured: Record<string, boolean>) => {
    window.localStorage.clear();
    installBridge({ connector_oauth_configured: () => configured });
    render(
      <LocaleProvider>
        <Wizard tenantId="me" initialStep="welcome" preselected={["gmail", "calendar", "notion", "drive"]} showAiOnFirstSync={false} onAiStep={() => {}} onExit={() => {}} onSkip={() => {}} />
      </LocaleProvider>,
    );
    await act(() => flush(10));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await act(() => flush(10));
  };
  const card = (name: string) => screen.getByText(name, { selector: "strong" }).closest(".connect-card") as HTMLElement;

  it.each([
    ["neither can sign in", { google: false, notion: false }, { Google: false, Notion: false }],
    ["only Notion can sign in", { google: false, notion: true }, { Google: false, Notion: true }],
    ["both can sign in", { google: true, notion: true }, { Google: true, Notion: true }],
  ])("when %s, a service that cannot is unpicked with its reason and no Connect", async (_, configured, can) => {
    await connectStep(configured);
    for (const [name, signs] of Object.entries(can)) {
      const row = card(name);
      expect(row.querySelector("button")?.textContent === "Connect").toBe(signs);
      expect(row.textContent?.includes("Its sign-in is not set up on this install yet.")).toBe(!signs);
      for (const box of row.querySelectorAll<HTMLInputElement>("input[type=checkbox]")) {
        expect(box.checked).toBe(signs);
        expect(box.disabled).toBe(!signs);
      }
    }
    expect(card("Google").querySelectorAll("input[type=checkbox]")).toHaveLength(3);
    // Nothing is connected yet, so the step goes on without it.
    expect(screen.getByRole("button", { name: "Continue without connecting" })).toBeTruthy();
  });

  it.each([
    ["Zoom cannot sign in either", { google: false, notion: false, zoom: false }, ["Google", "Notion", "Zoom"]],
    ["Zoom can sign in but was not chosen", { google: false, notion: false, zoom: true }, ["Google", "Notion"]],
  ])("names the services the welcome step named when %s", async (_, configured, rows) => {
    await connectStep(configured);
    expect([...document.querySelectorAll(".connect-card > strong")].map((el) => el.textContent)).toEqual(rows);
  });
});

describe("the AI step's place in the wizard", () => {
  it("keeps the step bar", async () => {
    const { WizardStepper } = await import("./Wizard");
    render(
      <LocaleProvider>
        <WizardStepper step="sync" />
      </LocaleProvider>,
    );
    const steps = [...document.querySelectorAll(".stepper li")];
    expect(steps.map((li) => li.textContent)).toEqual(["Welcome", "Connect", "Scope", "Sync"]);
    expect(steps.map((li) => li.getAttribute("aria-current"))).toEqual([null, null, null, "step"]);
  });
});
