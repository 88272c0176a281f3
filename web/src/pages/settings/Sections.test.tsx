import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { SectionPanes } from "../../components/ui/SectionPanes";
import { LocaleProvider } from "../../i18n/locale";
import { SECTION_ORDER, SettingsPart, sectionId } from "./Sections";
import { sectionTexts } from "./sections-texts";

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
