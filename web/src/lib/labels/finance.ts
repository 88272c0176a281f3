import { defineTexts, useTexts } from "../../i18n/locale";
import { labelOf } from "./humanise";

// The finance desk's closed vocabularies (deal types and stages, materiality, evidence, decision
// kinds, account kinds) by their catalogue labels; the back end stores the keys.
const en: Record<string, string> = {
  "m-and-a-buy": "Acquisition (buy side)",
  "m-and-a-sell": "Sale (sell side)",
  "financing-debt": "Debt financing",
  "financing-equity": "Equity financing",
  "joint-venture": "Joint venture",
  divestiture: "Divestiture",
  "commercial-agreement": "Commercial agreement",
  other: "Other",
  pipeline: "In the pipeline",
  diligence: "Due diligence",
  signing: "Signing",
  closing: "Closing",
  closed: "Closed",
  terminated: "Terminated",
  "non-material": "Not material",
  material: "Material",
  "highly-material": "Highly material",
  deal: "Deal",
  "journal-entry": "Journal entry",
  "board-pack-decision": "Board pack decision",
  "sox-control": "SOX control",
  "internal-audit-finding": "Internal audit finding",
  screenshot: "Screenshot",
  "system-log": "System log",
  "signed-doc": "Signed document",
  "third-party-confirm": "Third-party confirmation",
  "calculation-workbook": "Calculation workbook",
  transcript: "Transcript",
  asset: "Asset",
  liability: "Liability",
};

const es: Record<string, string> = {
  "m-and-a-buy": "Adquisición (compra)",
  "m-and-a-sell": "Venta (venta de la empresa)",
  "financing-debt": "Financiación con deuda",
  "financing-equity": "Financiación con capital",
  "joint-venture": "Empresa conjunta",
  divestiture: "Desinversión",
  "commercial-agreement": "Acuerdo comercial",
  other: "Otro",
  pipeline: "En cartera",
  diligence: "Due diligence",
  signing: "Firma",
  closing: "Cierre",
  closed: "Cerrado",
  terminated: "Cancelado",
  "non-material": "No material",
  material: "Material",
  "highly-material": "Muy material",
  deal: "Operación",
  "journal-entry": "Asiento contable",
  "board-pack-decision": "Decisión del consejo",
  "sox-control": "Control SOX",
  "internal-audit-finding": "Hallazgo de auditoría interna",
  screenshot: "Captura de pantalla",
  "system-log": "Registro del sistema",
  "signed-doc": "Documento firmado",
  "third-party-confirm": "Confirmación de terceros",
  "calculation-workbook": "Hoja de cálculo",
  transcript: "Transcripción",
  asset: "Activo",
  liability: "Pasivo",
};

export const financeWordTexts = defineTexts({ word: (key: string) => labelOf(en, key) }, { word: (key: string) => labelOf(es, key) });

export function useFinanceWord(): (key: string) => string {
  return useTexts(financeWordTexts).word;
}
