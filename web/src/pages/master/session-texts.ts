import { defineTexts } from "../../i18n/locale";

export const sessionTexts = defineTexts(
  {
    title: "Sessions and their evidence",
    body: "Your agents' recent work in every workspace, with what each session produced.",
    empty: "No session yet. Work you start on a desk shows up here.",
    locked: (name: string) => `${name} is locked, so its sessions stay sealed. Unlock it to see them.`,
    unreadable: (name: string) => `The sessions of ${name} could not be read. Open the board again to retry.`,
    where: (desk: string, workspace: string) => `with ${desk} in ${workspace}`,
    evidence: (turns: number, tools: number, sources: number) =>
      [turns === 1 ? "1 turn" : `${turns} turns`, tools === 1 ? "1 tool step done" : `${tools} tool steps done`, sources === 1 ? "1 source cited" : `${sources} sources cited`].join(" · "),
    noTurns: "No turn of it has been kept yet.",
    lastAnswer: "Latest answer",
    show: (title: string) => `Show the evidence of “${title}”`,
    hide: "Hide the evidence",
    continueOnDesk: (desk: string) => `Open with ${desk}`,
    continueHere: (title: string) => `Continue “${title}” here`,
    continuing: (title: string) => `Continuing “${title}”`,
    closeHere: "Done here",
  },
  {
    title: "Sesiones y sus pruebas",
    body: "El trabajo reciente de tus agentes en cada espacio, con lo que produjo cada sesión.",
    empty: "Aún no hay sesiones. El trabajo que empieces en una mesa aparece aquí.",
    locked: (name: string) => `${name} está bloqueado, así que sus sesiones siguen selladas. Desbloquéalo para verlas.`,
    unreadable: (name: string) => `No se pudieron leer las sesiones de ${name}. Vuelve a abrir el tablero para reintentarlo.`,
    where: (desk: string, workspace: string) => `con ${desk} en ${workspace}`,
    evidence: (turns: number, tools: number, sources: number) =>
      [turns === 1 ? "1 turno" : `${turns} turnos`, tools === 1 ? "1 paso de herramienta hecho" : `${tools} pasos de herramienta hechos`, sources === 1 ? "1 fuente citada" : `${sources} fuentes citadas`].join(" · "),
    noTurns: "Aún no se ha guardado ningún turno.",
    lastAnswer: "Última respuesta",
    show: (title: string) => `Ver las pruebas de «${title}»`,
    hide: "Ocultar las pruebas",
    continueOnDesk: (desk: string) => `Abrir con ${desk}`,
    continueHere: (title: string) => `Seguir «${title}» aquí`,
    continuing: (title: string) => `Siguiendo «${title}»`,
    closeHere: "Terminar aquí",
  },
);
