import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import ReportsPage from "./ReportsPage";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

describe("Reports before any source", () => {
  it.each([
    ["en", "Reports write themselves", "Connect a first source"],
    ["es", "Los informes se escriben solos", "Conectar una primera fuente"],
  ] as const)("in %s is one empty state: its heading, the way forward and the link to Connect", (language, heading, connect) => {
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    render(
      <LocaleProvider>
        <ReportsPage />
      </LocaleProvider>,
    );
    const empty = document.querySelector(".empty-state") as HTMLElement;
    expect(empty.querySelector(".empty-state-icon svg")).not.toBeNull();
    expect(screen.getByRole("heading", { level: 2, name: heading }).closest(".empty-state")).toBe(empty);
    expect(screen.getByRole("link", { name: connect }).getAttribute("href")).toBe("/connect/");
    expect(empty.querySelector(".empty-state-text")?.textContent).toMatch(language === "en" ? /^Connect a first source and/ : /^Conecta una primera fuente/);
  });
});
