import { defineTexts } from "../../i18n/locale";
import type { ActivityKind } from "./workspace-summary";

const activityEn: Record<ActivityKind, string> = {
  auditSettings: "The audit settings were changed",
  auditPaused: "Audit recording was paused",
  auditResumed: "Audit recording resumed",
  memoryWrite: "Something was saved to the brain",
  brainQuestion: "The brain was asked a question",
  workspaceRead: "The workspace's details were read",
  read: "Something in the workspace was read",
  change: "Something in the workspace was changed",
  other: "Other work happened in the workspace",
};

const activityEs: Record<ActivityKind, string> = {
  auditSettings: "Se cambiaron los ajustes de auditoría",
  auditPaused: "Se pausó el registro de auditoría",
  auditResumed: "Se reanudó el registro de auditoría",
  memoryWrite: "Se guardó algo en el cerebro",
  brainQuestion: "Se hizo una pregunta al cerebro",
  workspaceRead: "Se leyeron los datos del espacio",
  read: "Se leyó algo del espacio",
  change: "Se cambió algo del espacio",
  other: "Hubo otro trabajo en el espacio",
};

export const workspaceTexts = defineTexts(
  {
    title: "Your workspaces",
    body: "What each workspace knows and what happened in it lately.",
    none: "No workspace is signed in on this computer yet.",
    refreshing: "Checking your sign-ins…",
    facts: (facts: number, passages: number) =>
      facts === 0 && passages === 0
        ? "Nothing is stored in its brain yet."
        : `Its brain holds ${facts === 1 ? "1 fact" : `${facts} facts`} and ${passages === 1 ? "1 passage" : `${passages} passages`}.`,
    factsWithheld: "How much it holds stays private to its owner.",
    recoveryMissing: "No recovery key is set up: losing this computer's key would lose this brain. Set one up in Settings.",
    recoveryUnconfirmed: "Its recovery key was made but its backup is not confirmed yet. Confirm it in Settings.",
    passkey: "A passkey can unlock it.",
    health: (state: string) =>
      (({ healthy: "Its private workspace is up to date.", empty: "Its private workspace is still empty.", stale: "Its private workspace has not been updated lately." }) as Record<string, string>)[state] ??
      "The state of its private workspace is not known.",
    staleSince: (when: string) => `Its private workspace has not been updated since ${when}.`,
    activityTitle: "Recent activity",
    activityNone: "Nothing happened here lately.",
    activityAdminsOnly: "Its recent activity is shown to the workspace's administrators.",
    activity: (kind: ActivityKind, when: string, failed: boolean) => `${activityEn[kind]} on ${when}${failed ? ", and it did not succeed." : "."}`,
    reconnect: "This workspace needs you to sign in again before it can be shown here.",
    ended: "Your access to this workspace has ended. Ask its owner if you still need it.",
    locked: "This private workspace is locked on this computer. Unlock it to see it here.",
    failed: "This workspace could not be read just now. Check your connection and try again.",
    open: (name: string) => `Open ${name}`,
    tryAgain: "Try again",
  },
  {
    title: "Tus espacios",
    body: "Lo que sabe cada espacio y lo que ha pasado en él hace poco.",
    none: "Aún no hay ningún espacio con la sesión iniciada en este equipo.",
    refreshing: "Comprobando tus sesiones…",
    facts: (facts: number, passages: number) =>
      facts === 0 && passages === 0
        ? "Su cerebro aún no guarda nada."
        : `Su cerebro guarda ${facts === 1 ? "1 dato" : `${facts} datos`} y ${passages === 1 ? "1 pasaje" : `${passages} pasajes`}.`,
    factsWithheld: "Cuánto guarda es privado de su dueño.",
    recoveryMissing: "No hay clave de recuperación: si se pierde la clave de este equipo se pierde este cerebro. Créala en Ajustes.",
    recoveryUnconfirmed: "Su clave de recuperación existe pero aún no has confirmado la copia. Confírmala en Ajustes.",
    passkey: "Una llave de acceso puede desbloquearlo.",
    health: (state: string) =>
      (({ healthy: "Su espacio privado está al día.", empty: "Su espacio privado aún está vacío.", stale: "Su espacio privado no se ha actualizado últimamente." }) as Record<string, string>)[state] ??
      "No se conoce el estado de su espacio privado.",
    staleSince: (when: string) => `Su espacio privado no se actualiza desde el ${when}.`,
    activityTitle: "Actividad reciente",
    activityNone: "No ha pasado nada aquí últimamente.",
    activityAdminsOnly: "Su actividad reciente la ven los administradores del espacio.",
    activity: (kind: ActivityKind, when: string, failed: boolean) => `${activityEs[kind]} el ${when}${failed ? ", y no salió bien." : "."}`,
    reconnect: "Este espacio necesita que vuelvas a iniciar sesión antes de mostrarlo aquí.",
    ended: "Tu acceso a este espacio ha terminado. Pregunta a su dueño si aún lo necesitas.",
    locked: "Este espacio privado está bloqueado en este equipo. Desbloquéalo para verlo aquí.",
    failed: "No se pudo leer este espacio ahora. Revisa tu conexión y vuelve a intentarlo.",
    open: (name: string) => `Abrir ${name}`,
    tryAgain: "Reintentar",
  },
);
