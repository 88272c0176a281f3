import { defineTexts } from "../../i18n/locale";
import { isNoFreeConnectionFailure, isTimedOutFailure, isUnreachableFailure } from "../../lib/failure";
import type { TurnEnd } from "./thread-turns";

export const threadsTexts = defineTexts(
  {
    title: "Recent threads",
    empty: "No threads in this workspace yet. A run you start here shows up in this list.",
    locked: "This private workspace is locked, so its threads stay sealed. Unlock it to see them.",
    unavailable: "The thread list could not be read. Open this desk again to retry.",
    notSaved: "The latest turn of this thread could not be saved, so it will not be here after you leave. Free some space or unlock the workspace, then run it again.",
    open: (title: string) => `Open the thread “${title}”`,
    onDesk: (desk: string) => `with ${desk}`,
    opened: "Open",
    statusLive: "Working now",
    statusNone: "No turn has ended yet",
    statusCompleted: "Finished",
    statusMaxSteps: "Ran out of steps",
    statusModelError: "A model call failed",
    statusSourceError: "Memory was out of reach",
    statusCancelled: "Stopped by you",
    statusStuck: "Stopped repeating a failing step",
    statusFailed: "Could not run",
    statusUnreachable: "Could not reach your workspace's service",
    statusTooSlow: "Your workspace's service answered too slowly",
    statusNoFreeConnection: "Waited too long for a free connection",
    runNoFreeConnection:
      "Velmoria was busy with many other calls, so the run waited for a free connection until its time ran out. Nothing is lost: try again in a moment.",
    runTooSlow: "Your workspace's service is answering more slowly than usual, so the run stopped before it could go on. Nothing is lost: try again in a moment.",
    threadTitle: "This thread",
    newThread: "New thread",
    turn: (n: number) => `Turn ${n}`,
    youAsked: "You asked",
    stepsNotKept: (n: number) => (n === 1 ? "1 earlier step of this turn was not kept." : `${n} earlier steps of this turn were not kept.`),
    answer: "Answer",
    followUpHint: "Your next task continues this thread: the agent starts from what it already found.",
    freshHint: "Nothing has run in this thread yet, so there is nothing to start from: your next task starts the work afresh.",
  },
  {
    title: "Hilos recientes",
    empty: "Todavía no hay hilos en este espacio. Una ejecución que empieces aquí aparece en esta lista.",
    locked: "Este espacio privado está bloqueado, así que sus hilos siguen sellados. Desbloquéalo para verlos.",
    unavailable: "No se pudo leer la lista de hilos. Vuelve a abrir esta mesa para reintentarlo.",
    notSaved: "El último turno de este hilo no se pudo guardar, así que no estará aquí cuando salgas. Libera espacio o desbloquea el espacio y vuelve a ejecutarlo.",
    open: (title: string) => `Abrir el hilo «${title}»`,
    onDesk: (desk: string) => `con ${desk}`,
    opened: "Abierto",
    statusLive: "Trabajando ahora",
    statusNone: "Aún no ha terminado ningún turno",
    statusCompleted: "Terminado",
    statusMaxSteps: "Se quedó sin pasos",
    statusModelError: "Falló una llamada al modelo",
    statusSourceError: "La memoria no estaba a su alcance",
    statusCancelled: "Detenido por ti",
    statusStuck: "Se detuvo al repetir un paso que fallaba",
    statusFailed: "No se pudo ejecutar",
    statusUnreachable: "No pudo contactar con el servicio de tu espacio de trabajo",
    statusTooSlow: "El servicio de tu espacio respondió demasiado despacio",
    statusNoFreeConnection: "Esperó demasiado una conexión libre",
    runNoFreeConnection:
      "Velmoria estaba ocupada con muchas otras llamadas, así que la ejecución esperó una conexión libre hasta que se le acabó el tiempo. No se ha perdido nada: vuelve a intentarlo en un momento.",
    runTooSlow: "El servicio de tu espacio responde más despacio de lo habitual, así que la ejecución se detuvo antes de poder seguir. No se ha perdido nada: vuelve a intentarlo en un momento.",
    threadTitle: "Este hilo",
    newThread: "Nuevo hilo",
    turn: (n: number) => `Turno ${n}`,
    youAsked: "Pediste",
    stepsNotKept: (n: number) => (n === 1 ? "No se guardó 1 paso anterior de este turno." : `No se guardaron ${n} pasos anteriores de este turno.`),
    answer: "Respuesta",
    followUpHint: "Tu siguiente tarea continúa este hilo: el agente parte de lo que ya encontró.",
    freshHint: "En este hilo todavía no se ha ejecutado nada, así que no hay de dónde partir: tu siguiente tarea empieza el trabajo de cero.",
  },
);

type Texts = (typeof threadsTexts)["en"];

/**
 * A turn's ending in words; one that met the workspace's service out of reach says so, and one whose
 * service answered, only too late, says that instead: it is slow, not gone.
 */
export function turnEndText(turn: { ended: TurnEnd; detail: string | null }, t: Texts): string {
  if (turn.ended !== "completed" && turn.detail !== null && isNoFreeConnectionFailure(turn.detail)) return t.statusNoFreeConnection;
  if (turn.ended !== "completed" && turn.detail !== null && isTimedOutFailure(turn.detail)) return t.statusTooSlow;
  if (turn.ended !== "completed" && turn.detail !== null && isUnreachableFailure(turn.detail)) return t.statusUnreachable;
  return endedText(turn.ended, t);
}

/** A turn's ending in words. */
export function endedText(end: TurnEnd, t: Texts): string {
  switch (end) {
    case "completed":
      return t.statusCompleted;
    case "max_steps":
      return t.statusMaxSteps;
    case "model_error":
      return t.statusModelError;
    case "source_error":
      return t.statusSourceError;
    case "cancelled":
      return t.statusCancelled;
    case "stuck":
      return t.statusStuck;
    case "failed":
      return t.statusFailed;
  }
}
