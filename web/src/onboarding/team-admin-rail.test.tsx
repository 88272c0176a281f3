import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../i18n/locale";
import { flush, installBridge } from "../test/fake-bridge";
import TeamAdminPage from "./TeamAdminPage";

/** The rail's steps marked done, by their names. */
const doneOnRail = () => [...document.querySelectorAll(".wizard-rail li.done strong")].map((el) => el.textContent);

async function press(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: new RegExp(`^${name}`) }));
    await flush(5);
  });
}

/** The wizard in `language`, on a bridge that answers nothing. */
async function mount(language: "en" | "es") {
  window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
  installBridge({});
  render(
    <LocaleProvider>
      <TeamAdminPage />
    </LocaleProvider>,
  );
  await act(() => flush(5));
}

describe("the company set-up's step rail", () => {
  it.each([
    ["en", "Continue", "Company name", ["Workspace", "Sources", "Members", "Permissions", "Settings"]],
    ["es", "Continuar", "Nombre de la empresa", ["Espacio", "Fuentes", "Miembros", "Permisos", "Ajustes"]],
  ] as const)("in %s marks a step done only once it was completed, never for being visited", async (language, next, nameField, [workspace, sources, members, permissions, settings]) => {
    await mount(language);
    // Permissions and settings are ready from the start, yet nothing was done yet.
    expect(doneOnRail()).toEqual([]);

    fireEvent.change(screen.getByLabelText(nameField), { target: { value: "Acme Co" } });
    expect(doneOnRail()).toEqual([]);
    await press(next);
    expect(doneOnRail()).toEqual([workspace]);

    // Moving on from sources without choosing one leaves them to do.
    await press(next);
    expect(doneOnRail()).toEqual([workspace]);

    // Jumping ahead through the rail passes steps by without doing them.
    await press(settings);
    expect(doneOnRail()).toEqual([workspace]);
    await press(permissions);
    await press(next);
    expect(doneOnRail()).toEqual([workspace, permissions]);
    expect(doneOnRail()).not.toContain(members);
    expect(doneOnRail()).not.toContain(sources);

    // An edit that breaks a completed step takes its mark back.
    await press(workspace);
    fireEvent.change(screen.getByLabelText(nameField), { target: { value: "" } });
    expect(doneOnRail()).toEqual([permissions]);
  });

  it.each([
    ["en", "Sources", "Workspace"],
    ["es", "Fuentes", "Espacio"],
  ] as const)("in %s marks sources done as soon as one is chosen, and takes the mark back when none is", async (language, sources, workspace) => {
    await mount(language);
    await press(sources);
    const google = () => screen.getByRole("button", { name: /^Google Workspace/ });
    fireEvent.click(google());
    // Leaving through the rail, not Continue: choosing is what completes this step.
    await press(workspace);
    expect(doneOnRail()).toEqual([sources]);
    await press(sources);
    fireEvent.click(google());
    await press(workspace);
    expect(doneOnRail()).toEqual([]);
  });

  it.each([
    ["en", "Continue", "Company name", "Workspace", "(done)"],
    ["es", "Continuar", "Nombre de la empresa", "Espacio", "(hecho)"],
  ] as const)("in %s shows a done step by a check and says so to a screen reader", async (language, next, nameField, workspace, doneWord) => {
    await mount(language);
    const stepButton = () => screen.getByRole("button", { name: new RegExp(`^${workspace}`) });
    expect(stepButton().querySelector("svg")).toBeNull();
    expect(stepButton().textContent).not.toContain(doneWord);
    fireEvent.change(screen.getByLabelText(nameField), { target: { value: "Acme Co" } });
    await press(next);
    // The step's button reads its name, then that it is done; the check beside the name is drawn.
    expect(stepButton().querySelector("svg.wizard-rail-check")).not.toBeNull();
    expect(stepButton().querySelector(".visually-hidden")?.textContent).toBe(doneWord);
    expect(stepButton().textContent?.startsWith(`${workspace} ${doneWord}`)).toBe(true);
  });
});
