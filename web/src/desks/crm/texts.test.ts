import { describe, expect, it } from "vitest";
import { crmTexts } from "./texts";

// A call's provider and processing codes in words; a code added later reads as a neutral word in
// the member's language, never as the code itself.
describe("call processing in words", () => {
  type Pick = (l: "en" | "es") => string;
  it.each<[string, Pick, string, string]>([
    ["provider", (l) => crmTexts[l].provider("zoom"), "Zoom", "Zoom"],
    ["unknown provider", (l) => crmTexts[l].provider("teams_v2"), "Another call service", "Otro servicio de llamadas"],
    ["phase", (l) => crmTexts[l].phase("READY"), "Ready to be committed", "Lista para confirmarse"],
    ["unknown phase", (l) => crmTexts[l].phase("RECONCILING"), "Being processed", "En proceso"],
    ["inherited name as phase", (l) => crmTexts[l].phase("constructor"), "Being processed", "En proceso"],
    ["history", (l) => crmTexts[l].history("SAVED"), "Business notes: saved", "Notas de negocio: guardado"],
    ["unknown history", (l) => crmTexts[l].history("ARCHIVED"), "Business notes: in progress", "Notas de negocio: en curso"],
    ["event", (l) => crmTexts[l].event("APPLIED"), "Event: applied", "Evento: aplicado"],
    ["unknown event", (l) => crmTexts[l].event("MERGED"), "Event: in progress", "Evento: en curso"],
    ["reason", (l) => crmTexts[l].reason("SOURCE_CLOSED"), "The call's source was closed.", "Se cerró el origen de la llamada."],
    [
      "unknown reason",
      (l) => crmTexts[l].reason("EVENT_QUOTA_HIT"),
      "Something about this call needs a look.",
      "Algo de esta llamada necesita revisión.",
    ],
  ])("%s", (_what, text, en, es) => {
    expect(text("en")).toBe(en);
    expect(text("es")).toBe(es);
  });
});
