import { fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { HealthMaxCoaching } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { HealthCanvas } from "./HealthCanvas";

function coaching(over: Partial<HealthMaxCoaching> = {}): HealthMaxCoaching {
  return {
    suggestions: "Keep the <b>evening</b> walk.\n\nNot medical advice.",
    disclaimer: "Not medical advice.",
    metrics_covered: ["sleep_hours", "steps"],
    total_readings: 12,
    provider: "claude-max",
    degraded: false,
    safety_flags: [],
    reason: null,
    ...over,
  };
}

async function coach(handler: Handler, focus?: string) {
  const bridge = installBridge({ health_coach_on_max: handler });
  render(
    <LocaleProvider>
      <HealthCanvas scopeId="me" scopeType="personal" />
    </LocaleProvider>,
  );
  if (focus !== undefined)
    fireEvent.change(screen.getByRole("textbox", { name: "What should the coaching look at? (optional)" }), { target: { value: focus } });
  fireEvent.click(screen.getByRole("button", { name: /^(Coach me|Aconséjame)$/ }));
  await act(() => flush(10));
  return bridge;
}

describe("the health canvas", () => {
  it.each<[string | undefined, string | null]>([
    [undefined, null],
    ["   ", null],
    [" sleep ", "sleep"],
  ])("sends the focus %j as %j and shows the coaching as text with what grounded it", async (focus, sent) => {
    const bridge = await coach(() => coaching(), focus);
    expect(bridge.callsOf("health_coach_on_max")).toEqual([{ scopeId: "me", focus: sent, scopeType: "personal" }]);
    const article = screen.getByRole("article", { name: "Coaching" });
    expect(article.querySelector(".coaching-text")?.textContent).toBe("Keep the <b>evening</b> walk.\n\nNot medical advice.");
    expect(article.querySelector("b")).toBeNull();
    expect(screen.getByText("Based on 12 readings (hours of sleep, steps).")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["en", ["sleep_hours", "steps", "resting_heart_rate", "HRV"], "Based on 12 readings (hours of sleep, steps, resting heart rate, heart rate variability)."],
    ["es", ["sleep_hours", "steps", "resting_heart_rate", "HRV"], "Basado en 12 mediciones (horas de sueño, pasos, frecuencia cardiaca en reposo, variabilidad de la frecuencia cardiaca)."],
    // A metric without a name here reads as words, never as its key; two ids of one metric read once.
    ["en", ["body_battery", "weight", "weight_kg"], "Based on 12 readings (body battery, weight)."],
    ["es", ["mood", "", "body_battery"], "Basado en 12 mediciones (estado de ánimo, body battery)."],
  ] as const)("names the metrics the readings cover in %s (%j)", async (language, metrics, sentence) => {
    writeStored(StorageKeys.localePreference, language);
    await coach(() => coaching({ metrics_covered: [...metrics] }));
    expect(screen.getByRole("article").querySelector("p.muted")?.textContent).toBe(sentence);
  });

  it.each([
    [
      "en",
      ["diagnosis", "medication"],
      "The safety check flagged this coaching (it reads like a diagnosis, it talks about medication). Read it as general wellness ideas only, and ask a clinician about anything that worries you.",
    ],
    [
      "es",
      ["medication", "dosage_v2"],
      "La revisión de seguridad marcó estos consejos (habla de medicación). Tómalos solo como ideas generales de bienestar y consulta a un profesional sanitario si algo te preocupa.",
    ],
    // Flags this version has no words for are left out, never shown as the runtime's codes.
    ["en", ["dosage_v2"], "The safety check flagged this coaching. Read it as general wellness ideas only, and ask a clinician about anything that worries you."],
  ] as const)("warns in %s when the safety check flagged the coaching (%j), and still shows it", async (language, flags, sentence) => {
    writeStored(StorageKeys.localePreference, language);
    await coach(() => coaching({ degraded: true, safety_flags: [...flags], reason: "safety_flag" }));
    expect(screen.getByRole("alert").textContent).toBe(sentence);
    expect(screen.getByRole("article")).toBeTruthy();
  });

  it.each<[string | null, string]>([
    ["no_readings", "There is nothing to coach on yet: your private workspace holds no health readings."],
    // Another reason is the runtime's code: a way forward instead, never the code.
    ["paused", "No coaching was written this time. Try again later; if it keeps happening, check that your readings are still being taken in."],
  ])("shows the empty state of reason %j", async (reason, sentence) => {
    await coach(() => coaching({ provider: "none", suggestions: "", reason, total_readings: 0, metrics_covered: [] }));
    expect(screen.getByRole("status").textContent).toBe(sentence);
    expect(screen.queryByRole("article")).toBeNull();
  });

  it("shows a failure as a sentence", async () => {
    await coach(() => {
      throw "runtime error: the model returned empty coaching";
    });
    expect(screen.getByRole("alert").textContent).toBe("No coaching this time: runtime error: the model returned empty coaching");
  });
});
