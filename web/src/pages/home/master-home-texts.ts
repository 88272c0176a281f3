import { defineTexts } from "../../i18n/locale";

export const masterHomeTexts = defineTexts(
  {
    title: "Your workspaces",
    intro: "Everything at once: what each of your workspaces asks of you. Open one to work in it.",
    attention: (n: number) => (n === 0 ? "Nothing needs your attention" : n === 1 ? "1 thing needs your attention" : `${n} things need your attention`),
    approvals: (n: number) => (n === 0 ? "nothing waits for your decision" : n === 1 ? "1 waits for your decision" : `${n} wait for your decision`),
    unreadable: "Its command centre could not be read right now.",
    notTurnedOn: "Not turned on yet.",
    open: (name: string) => `Open ${name}`,
    opening: "Opening…",
    openFailed: "That workspace did not open. Try again, or choose it in the sidebar.",
    board: "See the work board across your workspaces",
    kind: (type: string) => (({ company: "Company", personal: "Private", practice: "Writing practice" }) as Record<string, string>)[type] ?? "Workspace",
  },
  {
    title: "Tus espacios",
    intro: "Todo a la vez: lo que cada uno de tus espacios te pide. Abre uno para trabajar en él.",
    attention: (n: number) => (n === 0 ? "Nada requiere tu atención" : n === 1 ? "1 cosa requiere tu atención" : `${n} cosas requieren tu atención`),
    approvals: (n: number) => (n === 0 ? "nada espera tu decisión" : n === 1 ? "1 espera tu decisión" : `${n} esperan tu decisión`),
    unreadable: "No se pudo leer su centro de mando ahora.",
    notTurnedOn: "Aún no está activado.",
    open: (name: string) => `Abrir ${name}`,
    opening: "Abriendo…",
    openFailed: "Ese espacio no se abrió. Prueba otra vez o elígelo en la barra lateral.",
    board: "Ver el tablero de trabajo de todos tus espacios",
    kind: (type: string) => (({ company: "Empresa", personal: "Privado", practice: "Práctica de escritura" }) as Record<string, string>)[type] ?? "Espacio",
  },
);
