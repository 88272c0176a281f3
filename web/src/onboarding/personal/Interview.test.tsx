import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { Interview } from "./Interview";
import { mentionedSources } from "./model";

async function press(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
  });
}

describe("the interview's playback", () => {
  it.each([
    ["en", ["Start", "Remember this", "Skip this question"], "Where your week goes", "Your week mostly goes to “Sales calls”", "What slipped", "You want a net under the invoices before it slips again."],
    ["es", ["Empezar", "Recuerda esto", "Omitir esta pregunta"], "A dónde se va tu semana", "Tu semana se va sobre todo en «Sales calls»", "Lo que se escapó", "Quieres una red bajo the invoices antes de que vuelva a escaparse."],
  ])("names each detail and plays it back in %s, never by its kind", async (language, [start, remember, skip], timeTitle, timeLine, droppedTitle, droppedLine) => {
    writeStored(StorageKeys.localePreference, language);
    render(
      <LocaleProvider>
        <Interview scopeId={null} onDone={() => {}} />
      </LocaleProvider>,
    );
    await press(start);
    const answer = (text: string) => fireEvent.change(screen.getByRole("textbox"), { target: { value: text } });
    answer("Sales calls");
    await press(remember);
    await press(skip);
    answer("the invoices");
    await press(remember);

    const titles = Array.from(document.querySelectorAll(".detail-card strong")).map((el) => el.textContent);
    expect(titles).toEqual([timeTitle, droppedTitle]);
    const playback = Array.from(document.querySelectorAll(".playback")).map((el) => el.textContent);
    expect(playback).toEqual([timeLine, droppedLine]);
  });
});

describe("the interview's quick answers", () => {
  it.each([
    ["en", "Start", ["Email", "Meetings", "Sales calls", "Writing", "Admin and invoices", "Firefighting"]],
    ["es", "Empezar", ["Correo", "Reuniones", "Llamadas de ventas", "Escritura", "Administración y facturas", "Apagar incendios"]],
  ])("read in %s, add to the answer as words and still hint their sources", async (language, start, chips) => {
    writeStored(StorageKeys.localePreference, language);
    render(
      <LocaleProvider>
        <Interview scopeId={null} onDone={() => {}} />
      </LocaleProvider>,
    );
    await press(start);
    expect(Array.from(document.querySelectorAll(".chips .chip")).map((el) => el.textContent)).toEqual(chips);
    await press(chips[0]);
    await press(chips[1]);
    const answer = (screen.getByRole("textbox") as HTMLTextAreaElement).value;
    expect(answer).toBe(`${chips[0]}, ${chips[1]}`);
    expect(mentionedSources(answer).map((m) => m.source)).toEqual(["email", "calendar"]);
  });
});
