import { render, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { SectionPanes } from "../../components/ui/SectionPanes";
import { LocaleProvider } from "../../i18n/locale";
import { SECTION_ORDER, SettingsPart, sectionId } from "./Sections";
import { sectionTexts } from "./sections-texts";
import { ActivityLogCard } from "./ActivityLogCard";
import { Recovery } from "./Recovery";
import { writeStored, StorageKeys } from "../../lib/storage";

describe("Settings' parts", () => {
  it("are named by a tab each and opened by their anchor", () => {
    window.history.replaceState(null, "", `/settings/#${sectionId("tools")}`);
    const titles = sectionTexts.en;
    render(
      <LocaleProvider>
        <SectionPanes
          label={titles.index}
          parts={SECTION_ORDER.map((key) => ({ key, title: titles[key], anchor: sectionId(key), content: <SettingsPart part={key}><p>{key} content</p></SettingsPart> }))}
        />
      </LocaleProvider>,
    );
    const tabs = within(screen.getByRole("tablist", { name: "On this page" })).getAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual([
      "You and privacy",
      "Workspaces and recovery",
      "Models, keys and agents",
      "Tools and WhatsApp",
      "Brain, notes and vault",
      "This computer",
    ]);
    expect(screen.getByRole("region", { name: "Tools and WhatsApp" }).id).toBe(sectionId("tools"));
    expect(screen.getAllByRole("tabpanel")).toHaveLength(1);
    window.history.replaceState(null, "", "/");
  });
});

describe("the ways into Settings' parts", () => {
  function settings(content: Partial<Record<(typeof SECTION_ORDER)[number], ReactElement>>) {
    const titles = sectionTexts.en;
    return render(
      <LocaleProvider>
        <SectionPanes
          label={titles.index}
          parts={SECTION_ORDER.map((key) => ({ key, title: titles[key], anchor: sectionId(key), content: <SettingsPart part={key}>{content[key] ?? <p>{key} content</p>}</SettingsPart> }))}
        />
      </LocaleProvider>,
    );
  }

  it("the recovery key's address opens the part that holds it, not the first one", () => {
    // The address Home's "Set up a recovery key" leads to.
    window.history.replaceState(null, "", "/settings/#settings-recovery");
    settings({ workspaces: <Recovery scopeId={null} /> });
    expect(screen.getAllByRole("tabpanel")).toHaveLength(1);
    expect(screen.getByRole("region", { name: "Workspaces and recovery" })).toBeTruthy();
    expect(document.getElementById("settings-recovery")).not.toBeNull();
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Workspaces and recovery");
    window.history.replaceState(null, "", "/");
  });

  // The cards above it load after the part opens and push it down: it is brought back into view as
  // they settle, until the member scrolls or types.
  it("keeps the recovery card in view while the part settles, until the member moves", () => {
    vi.useFakeTimers();
    const shown: number[] = [];
    const before = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      if (this.id === "settings-recovery") shown.push(Date.now());
    };
    try {
      window.history.replaceState(null, "", "/settings/#settings-recovery");
      settings({ workspaces: <Recovery scopeId={null} /> });
      act(() => vi.advanceTimersByTime(500));
      const early = shown.length;
      expect(early).toBeGreaterThanOrEqual(2);
      act(() => vi.advanceTimersByTime(600));
      expect(shown.length).toBeGreaterThan(early);
      // The member scrolls: the page is theirs from then on.
      window.dispatchEvent(new Event("wheel"));
      const moved = shown.length;
      act(() => vi.advanceTimersByTime(3000));
      expect(shown.length).toBe(moved);
    } finally {
      Element.prototype.scrollIntoView = before;
      vi.useRealTimers();
      window.history.replaceState(null, "", "/");
    }
  });

  it.each([
    ["en", "Open the activity log"],
    ["es", "Abrir el registro de actividad"],
  ] as const)("this computer's part leads to the activity log's page (%s)", (lang, label) => {
    writeStored(StorageKeys.localePreference, lang);
    window.history.replaceState(null, "", `/settings/#${sectionId("computer")}`);
    settings({ computer: <ActivityLogCard /> });
    expect(screen.getByRole("link", { name: label }).getAttribute("href")).toBe("/settings/audit/");
    window.history.replaceState(null, "", "/");
    window.localStorage.clear();
  });
});
