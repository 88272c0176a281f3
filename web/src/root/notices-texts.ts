import { defineTexts } from "../i18n/locale";

export const noticeTexts = defineTexts(
  {
    rolledBackTitle: "Update rolled back",
    rolledBackBody: (failed: string, restored: string) =>
      `Velmoria ${failed} would not start, so version ${restored} was put back automatically. Nothing was lost. We will not offer ${failed} again.`,
    rollbackFailedTitle: "Update could not be undone",
    rollbackFailedBody: (restored: string) =>
      `The undo of the last update did not finish. Reinstall Velmoria ${restored} from the Velmoria website, then contact support so we can help.`,
    gotIt: "Got it",

    updateTitle: "Update available",
    updateBody: (version: string) =>
      `Velmoria ${version} is ready. Installing takes a moment, then Velmoria restarts itself.`,
    install: "Install and restart",
    downloadBody: (version: string) =>
      `Velmoria ${version} is ready. Download it from the Velmoria website and install it over this copy; your data stays where it is.`,
    getUpdate: "Get the update",
    later: "Later",
    downloading: "Downloading",
    installing: "Installing",
    restarting: "Restarting",
    keepOpen: "Keep Velmoria open. It restarts on its own when this finishes.",
    unarmed:
      "Heads up: Velmoria could not set aside a copy of the current version, so this update cannot undo itself if it fails to start.",
    postponed: "Restart postponed. Save your work elsewhere, then click Restart again when you’re ready.",
    restartNow: "Restart now",
    installedBody: (version: string) => `Velmoria ${version} is installed. Save your work, then restart when you’re ready.`,
    applyFailed: "Update could not be applied. Try again later.",
    cannotUpdateTitle: "Cannot update from here",
    cannotUpdateMounted:
      "Velmoria is running from a disk image. Drag Velmoria to your Applications folder, open it from there, and updates will install.",
    cannotUpdateRestricted:
      "The system blocks Velmoria from changing itself. Download the newest version and drag it over the current copy.",
    cannotUpdateOther:
      "Velmoria cannot update itself where it is installed. Reinstall it into your Applications folder; an administrator may need to do this.",

    diagTrouble: "Velmoria had trouble on this computer",
    diagPaused: "Velmoria was paused in the background, not frozen",
    diagIdle: "Velmoria was idle, not frozen",
    diagNotFrozen: "Velmoria was not frozen on this computer",
    diagCounts: (floor: boolean, freezes: number, stops: number) => {
      const at = floor ? "at least " : "";
      const froze = `froze ${at}${freezes} ${freezes === 1 ? "time" : "times"}`;
      const stopped = `stopped unexpectedly ${at}${stops} ${stops === 1 ? "time" : "times"}`;
      return `Velmoria ${freezes > 0 && stops > 0 ? `${froze} and ${stopped}` : stops > 0 ? stopped : froze}.`;
    },
    diagStarved: (count: number) =>
      `${count} other ${count === 1 ? "report was" : "reports were"} Velmoria sitting idle or paused by the system, not frozen.`,
    diagPrivacy: "The details are saved on your device, and nothing has been sent anywhere.",
    askPelbrin: "Ask Pelbrin",
    reportIt: "Report it",
    reviewThem: "Review them",
    verdictNoEvidence: "None of these reports shows Velmoria itself stuck. There is nothing to fix on your side.",
    verdictNewer: (current: string) =>
      `These happened on older builds. You are on ${current} now, which has changes since then. If it happens again on this build, send it over.`,
    verdictOneScreen: (current: string, screen: string, count: number) =>
      `This keeps happening on one screen (${screen}, ${count} times) on ${current}, the build you are running now. This one is on us. Sending it over is what gets it fixed.`,
    verdictThisBuild: (current: string) =>
      `This happened on ${current}, the build you are running now, so no update has fixed it yet. This one is on us. Sending it over is what gets it fixed.`,
    verdictCannotTell: (why: string) =>
      `Pelbrin could not settle this one: ${why}. Sending it over is the faster path from here.`,
    whyUnreadableLocation: "some reports could not be read",
    whyUnreadableCurrent: "the version you are running could not be read",
    whyReportWithoutVersion: "a report does not say which version it came from",
    whyNoVersions: "the reports list no versions",
    whyUnreadableListedVersion: "a listed version could not be read",
    whyUnlistedVersion: "a report comes from a version the list does not carry",
    whyUnreadableReports: "some reports could not be classified or older ones were already pruned",
    whyMixed: "the reports do not point one way",
    reportExplain:
      "The file holds which screen was open, whether the workspace was personal or a company, the app build, the system version, how long Velmoria was unresponsive, and the stack trace. Nothing leaves this computer until you choose where to save it.",
    chooseWhere: "Choose where to save",
    savedTo: (path: string) => `Saved to ${path}.`,
    emailIt: (address: string) => `Email the file to ${address} and paste the summary into the message.`,
    emailItNoAddress: "Send the file to Velmoria support and paste the summary into the message.",
    copySummary: "Copy summary",
    saveCancelled: "Nothing was saved, and nothing was sent.",
    saveFailed: (text: string) => `The file could not be written: ${text}. You can still copy the summary.`,
  },
  {
    rolledBackTitle: "Actualización revertida",
    rolledBackBody: (failed: string, restored: string) =>
      `Velmoria ${failed} no arrancaba, así que se restauró la versión ${restored} automáticamente. No se perdió nada. No volveremos a ofrecer ${failed}.`,
    rollbackFailedTitle: "No se pudo deshacer la actualización",
    rollbackFailedBody: (restored: string) =>
      `No terminó de deshacerse la última actualización. Reinstala Velmoria ${restored} desde el sitio de Velmoria y contacta con soporte para que te ayudemos.`,
    gotIt: "Entendido",

    updateTitle: "Actualización disponible",
    updateBody: (version: string) =>
      `Velmoria ${version} está lista. La instalación tarda un momento y luego Velmoria se reinicia sola.`,
    install: "Instalar y reiniciar",
    downloadBody: (version: string) =>
      `Velmoria ${version} está lista. Descárgala desde el sitio de Velmoria e instálala sobre esta copia; tus datos se quedan donde están.`,
    getUpdate: "Obtener la actualización",
    later: "Más tarde",
    downloading: "Descargando",
    installing: "Instalando",
    restarting: "Reiniciando",
    keepOpen: "Mantén Velmoria abierta. Se reinicia sola cuando termine.",
    unarmed:
      "Atención: Velmoria no pudo guardar una copia de la versión actual, así que esta actualización no podrá deshacerse sola si no arranca.",
    postponed: "Reinicio pospuesto. Guarda tu trabajo en otro lugar y pulsa Reiniciar de nuevo cuando estés listo.",
    restartNow: "Reiniciar ahora",
    installedBody: (version: string) => `Velmoria ${version} está instalada. Guarda tu trabajo y reinicia cuando estés listo.`,
    applyFailed: "No se pudo aplicar la actualización. Inténtalo más tarde.",
    cannotUpdateTitle: "No se puede actualizar desde aquí",
    cannotUpdateMounted:
      "Velmoria se está ejecutando desde una imagen de disco. Arrastra Velmoria a tu carpeta de aplicaciones, ábrela desde ahí y las actualizaciones se instalarán.",
    cannotUpdateRestricted:
      "El sistema impide que Velmoria se modifique a sí misma. Descarga la versión más reciente y arrástrala sobre la copia actual.",
    cannotUpdateOther:
      "Velmoria no puede actualizarse donde está instalada. Reinstálala en tu carpeta de aplicaciones; puede que necesites a un administrador.",

    diagTrouble: "Velmoria tuvo problemas en este equipo",
    diagPaused: "Velmoria estuvo en pausa en segundo plano, no congelada",
    diagIdle: "Velmoria estuvo inactiva, no congelada",
    diagNotFrozen: "Velmoria no se congeló en este equipo",
    diagCounts: (floor: boolean, freezes: number, stops: number) => {
      const at = floor ? "al menos " : "";
      const froze = `se congeló ${at}${freezes} ${freezes === 1 ? "vez" : "veces"}`;
      const stopped = `se detuvo inesperadamente ${at}${stops} ${stops === 1 ? "vez" : "veces"}`;
      return `Velmoria ${freezes > 0 && stops > 0 ? `${froze} y ${stopped}` : stops > 0 ? stopped : froze}.`;
    },
    diagStarved: (count: number) =>
      `${count} ${count === 1 ? "informe más era" : "informes más eran"} Velmoria inactiva o en pausa por el sistema, no congelada.`,
    diagPrivacy: "Los detalles se guardan en tu dispositivo y no se ha enviado nada a ningún sitio.",
    askPelbrin: "Preguntar a Pelbrin",
    reportIt: "Informar",
    reviewThem: "Revisarlos",
    verdictNoEvidence: "Ninguno de estos informes muestra a Velmoria bloqueada. No hay nada que arreglar por tu parte.",
    verdictNewer: (current: string) =>
      `Esto ocurrió en versiones anteriores. Ahora usas la ${current}, que tiene cambios desde entonces. Si vuelve a pasar en esta versión, envíanoslo.`,
    verdictOneScreen: (current: string, screen: string, count: number) =>
      `Esto se repite en una pantalla (${screen}, ${count} veces) en la ${current}, la versión que usas ahora. Es cosa nuestra. Enviarlo es lo que hace que se arregle.`,
    verdictThisBuild: (current: string) =>
      `Esto ocurrió en la ${current}, la versión que usas ahora, así que ninguna actualización lo ha corregido todavía. Es cosa nuestra. Enviarlo es lo que hace que se arregle.`,
    verdictCannotTell: (why: string) =>
      `Pelbrin no pudo resolver esto: ${why}. Enviarlo es el camino más rápido desde aquí.`,
    whyUnreadableLocation: "algunos informes no se pudieron leer",
    whyUnreadableCurrent: "no se pudo leer la versión que usas",
    whyReportWithoutVersion: "un informe no indica de qué versión viene",
    whyNoVersions: "los informes no indican ninguna versión",
    whyUnreadableListedVersion: "no se pudo leer una de las versiones",
    whyUnlistedVersion: "un informe viene de una versión que la lista no incluye",
    whyUnreadableReports: "algunos informes no se pudieron clasificar o ya se borraron informes antiguos",
    whyMixed: "los informes no apuntan en una sola dirección",
    reportExplain:
      "El archivo contiene qué pantalla estaba abierta, si el espacio era personal o de una empresa, la versión de la aplicación, la del sistema, cuánto tiempo Velmoria no respondió y la traza de la pila. Nada sale de este equipo hasta que elijas dónde guardarlo.",
    chooseWhere: "Elegir dónde guardar",
    savedTo: (path: string) => `Guardado en ${path}.`,
    emailIt: (address: string) => `Envía el archivo a ${address} y pega el resumen en el mensaje.`,
    emailItNoAddress: "Envía el archivo al soporte de Velmoria y pega el resumen en el mensaje.",
    copySummary: "Copiar resumen",
    saveCancelled: "No se guardó nada y no se envió nada.",
    saveFailed: (text: string) => `No se pudo escribir el archivo: ${text}. Aún puedes copiar el resumen.`,
  },
);
