import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { SECTION_ORDER, SectionIndex, SettingsPart, sectionId } from "./Sections";

describe("Settings' parts and their index", () => {
  it("links each part by an anchor that names a part on the page", () => {
    render(
      <LocaleProvider>
        <SectionIndex />
        {SECTION_ORDER.map((key) => (
          <SettingsPart key={key} part={key}>
            <p>{key} content</p>
          </SettingsPart>
        ))}
      </LocaleProvider>,
    );
    const links = screen.getByRole("navigation", { name: "On this page" }).querySelectorAll("a");
    expect([...links].map((a) => a.textContent)).toEqual([
      "You and privacy",
      "Workspaces and recovery",
      "Models, keys and agents",
      "Tools and WhatsApp",
      "Brain, notes and vault",
      "This computer",
    ]);
    for (const link of links) {
      const target = document.querySelector(link.getAttribute("href")!);
      expect(target?.tagName).toBe("SECTION");
      expect(target?.querySelector("h2")?.textContent).toBe(link.textContent);
    }
    expect(screen.getByRole("region", { name: "Tools and WhatsApp" }).id).toBe(sectionId("tools"));
  });
});
