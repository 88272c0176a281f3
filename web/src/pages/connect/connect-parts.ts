import { defineTexts } from "../../i18n/locale";

/** The parts of the Connect page, in page order; each id is the anchor of its part. */
export const CONNECT_PARTS = ["sources", "accounts", "tools", "advanced"] as const;
export type ConnectPart = (typeof CONNECT_PARTS)[number];

export const connectPartId = (part: ConnectPart) => `connect-part-${part}`;

export const connectPartTexts = defineTexts(
  {
    index: "On this page",
    sources: "Sources and meetings",
    accounts: "Accounts, keys and models",
    tools: "Tools for your agents",
    advanced: "Advanced",
  },
  {
    index: "En esta página",
    sources: "Fuentes y reuniones",
    accounts: "Cuentas, claves y modelos",
    tools: "Herramientas para tus agentes",
    advanced: "Avanzado",
  },
);
