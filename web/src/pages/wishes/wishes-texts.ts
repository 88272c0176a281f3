import { defineTexts } from "../../i18n/locale";

export const wishesTexts = defineTexts(
  {
    chooseWorkspace: "Choose a company workspace to see its wishes.",
    compose: "File a wish",
    composeLabel: "What do you wish Velmoria could do?",
    send: "File it",
    cancel: "Cancel",
    filed: "Your wish was filed.",
    joined: "Someone already wished for this: your wish was joined to it.",
    empty: "No wishes yet.",
    leftOut: (n: number) => (n === 1 ? "1 wish this version cannot show was left out." : `${n} wishes this version cannot show were left out.`),
    demand: (n: number) => (n === 1 ? "1 person wants this" : `${n} people want this`),
    status: (s: string) => (({ submitted: "Filed", triaged: "Triaged", resolved: "Resolved" }) as Record<string, string>)[s] ?? s,
    lane: (l: string) => (({ account: "Account", signal: "Signal", build: "Build" }) as Record<string, string>)[l] ?? l,
    notFound: "This wish was not found.",
    plan: "A fix is already planned",
    open: "Open",
    close: "Close",
    filedAt: (when: string) => `Filed ${when}`,
    triage: "Triage this wish",
    triaging: "Asking your model for a lane",
    proposal: (lane: string, confidence: number) => `Your model proposed ${lane}, ${Math.round(confidence * 100)}% sure.`,
    proposalUnreadable: "Your model's answer held no lane this page can read, so nothing was sent.",
    proposeFailed: (text: string) => `Your model could not be asked: ${text}`,
    triageFailed: (text: string) => `The triage was not recorded: ${text}`,
    whichLane: "Which lane did you mean?",
    choice: (lane: string, subroute: string | null) =>
      subroute === "bug"
        ? "Something is broken"
        : subroute === "preference"
          ? "An option I want to set"
          : subroute === "pattern"
            ? "Something many people keep asking for"
            : lane === "account"
              ? "My subscription or billing"
              : "Something new to build",
    reason: (code: string) =>
      (({
        accepted: "The triage was accepted.",
        low_confidence: "The proposal was not sure enough to route this wish.",
        unknown_lane: "The proposal named a lane that does not exist.",
      }) as Record<string, string>)[code] ?? "The triage gave a reason this version cannot put into words.",
    triagedAs: (lane: string) => `It is now in the ${lane} lane.`,
    subroute: (s: string) => (({ bug: "a bug", preference: "a preference", pattern: "a pattern" }) as Record<string, string>)[s] ?? s,
    alreadyAvailable: (name: string) => `${name} already exists: connect it instead of building it.`,
    openConnect: "Open Connect",
    build: "Build this",
    buildFolder: "Folder the build works in",
    shipTitle: "Ship this build's changes",
    shipHint: "Commit the files the build changed to a branch of its own, then publish it as a pull request. The folder must be one you already allowed for agents.",
    shipFolder: "Folder with the changes",
    shipBranch: "Branch for this wish",
    shipCheck: "Check the folder",
    buildStart: "Start the build",
    building: "The build is running.",
    buildStop: "Stop",
    buildSteps: "Steps",
    buildNotStarted: (text: string) => `The build did not start: ${text}`,
    buildRecorded: (steps: number) => `The build ended after ${steps} ${steps === 1 ? "step" : "steps"} and was recorded on the wish.`,
    buildNotRecorded: (text: string) => `The build ended but was not recorded on the wish: ${text}`,
    recordAgain: "Record it again",
    adminOnly: "Only the workspace's administrators can do this.",
  },
  {
    chooseWorkspace: "Elige un espacio de empresa para ver sus deseos.",
    compose: "Pedir un deseo",
    composeLabel: "¿Qué te gustaría que Velmoria pudiera hacer?",
    send: "Enviar",
    cancel: "Cancelar",
    filed: "Tu deseo se ha registrado.",
    joined: "Alguien ya pidió esto: tu deseo se ha unido al suyo.",
    empty: "Aún no hay deseos.",
    leftOut: (n: number) =>
      n === 1 ? "Se ha omitido 1 deseo que esta versión no puede mostrar." : `Se han omitido ${n} deseos que esta versión no puede mostrar.`,
    demand: (n: number) => (n === 1 ? "1 persona lo quiere" : `${n} personas lo quieren`),
    status: (s: string) => (({ submitted: "Registrado", triaged: "Clasificado", resolved: "Resuelto" }) as Record<string, string>)[s] ?? s,
    lane: (l: string) => (({ account: "Cuenta", signal: "Señal", build: "Construir" }) as Record<string, string>)[l] ?? l,
    notFound: "No se ha encontrado este deseo.",
    plan: "Ya hay un arreglo previsto",
    open: "Abrir",
    close: "Cerrar",
    filedAt: (when: string) => `Registrado ${when}`,
    triage: "Clasificar este deseo",
    triaging: "Pidiendo un carril a tu modelo",
    proposal: (lane: string, confidence: number) => `Tu modelo propuso ${lane}, con un ${Math.round(confidence * 100)} % de seguridad.`,
    proposalUnreadable: "La respuesta de tu modelo no traía un carril que esta página pueda leer, así que no se envió nada.",
    proposeFailed: (text: string) => `No se pudo consultar a tu modelo: ${text}`,
    triageFailed: (text: string) => `La clasificación no se registró: ${text}`,
    whichLane: "¿Qué carril querías decir?",
    choice: (lane: string, subroute: string | null) =>
      subroute === "bug"
        ? "Algo no funciona"
        : subroute === "preference"
          ? "Una opción que quiero ajustar"
          : subroute === "pattern"
            ? "Algo que mucha gente pide"
            : lane === "account"
              ? "Mi suscripción o facturación"
              : "Algo nuevo que construir",
    reason: (code: string) =>
      (({
        accepted: "La clasificación se aceptó.",
        low_confidence: "La propuesta no era lo bastante segura para encaminar este deseo.",
        unknown_lane: "La propuesta nombraba un carril que no existe.",
      }) as Record<string, string>)[code] ?? "La clasificación dio un motivo que esta versión no sabe expresar.",
    triagedAs: (lane: string) => `Ahora está en el carril ${lane}.`,
    subroute: (s: string) => (({ bug: "un fallo", preference: "una preferencia", pattern: "una tendencia" }) as Record<string, string>)[s] ?? s,
    alreadyAvailable: (name: string) => `${name} ya existe: conéctalo en lugar de construirlo.`,
    openConnect: "Abrir Conectar",
    build: "Construir esto",
    buildFolder: "Carpeta en la que trabaja la construcción",
    shipTitle: "Publicar los cambios de esta construcción",
    shipHint: "Haz commit de los archivos que cambió la construcción en una rama propia y publícala como pull request. La carpeta debe ser una que ya permitiste a los agentes.",
    shipFolder: "Carpeta con los cambios",
    shipBranch: "Rama para este deseo",
    shipCheck: "Comprobar la carpeta",
    buildStart: "Empezar la construcción",
    building: "La construcción está en marcha.",
    buildStop: "Detener",
    buildSteps: "Pasos",
    buildNotStarted: (text: string) => `La construcción no empezó: ${text}`,
    buildRecorded: (steps: number) => `La construcción terminó tras ${steps} ${steps === 1 ? "paso" : "pasos"} y quedó registrada en el deseo.`,
    buildNotRecorded: (text: string) => `La construcción terminó, pero no quedó registrada en el deseo: ${text}`,
    recordAgain: "Registrarla de nuevo",
    adminOnly: "Solo los administradores del espacio pueden hacer esto.",
  },
);

export const roomTexts = defineTexts(
  {
    chooseWorkspace: "Choose a company workspace to enter its room.",
    notAvailable: "The room is not available for this workspace.",
    gatherings: "Gatherings",
    present: "Here now",
    defaultGathering: "Watercooler",
    nobody: "Nobody else is here.",
    empty: "No messages yet.",
    older: "Older messages",
    message: "Message",
    post: "Post",
    reply: "Reply",
    replyingTo: "Replying",
    cancel: "Cancel",
    mayHaveArrived: "Your message may have arrived; the room was refreshed instead of sending it again.",
    decision: "Decision",
    saveDecision: "Save decision to the brain",
    saved: "Saved to the brain.",
    alreadySaved: "Already saved.",
    notSaved: "The decision was not saved.",
  },
  {
    chooseWorkspace: "Elige un espacio de empresa para entrar en su sala.",
    notAvailable: "La sala no está disponible para este espacio.",
    gatherings: "Encuentros",
    present: "Aquí ahora",
    defaultGathering: "Sala común",
    nobody: "No hay nadie más.",
    empty: "Aún no hay mensajes.",
    older: "Mensajes anteriores",
    message: "Mensaje",
    post: "Publicar",
    reply: "Responder",
    replyingTo: "Respondiendo",
    cancel: "Cancelar",
    mayHaveArrived: "Puede que tu mensaje haya llegado; se ha actualizado la sala en lugar de enviarlo de nuevo.",
    decision: "Decisión",
    saveDecision: "Guardar la decisión en el cerebro",
    saved: "Guardada en el cerebro.",
    alreadySaved: "Ya estaba guardada.",
    notSaved: "La decisión no se ha guardado.",
  },
);
