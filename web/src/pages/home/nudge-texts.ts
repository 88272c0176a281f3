import { defineTexts } from "../../i18n/locale";

// The one-time cards of a personal workspace's Home, and the pointer a company workspace shows
// in place of the member's personal sections.

export const nudgeTexts = defineTexts(
  {
    recoveryTitle: "Back up your recovery key",
    recoveryNone:
      "Only your password opens this brain. Set up a recovery key now and keep it somewhere safe: it is the only way back in if you lose the password.",
    recoveryUnconfirmed:
      "You were given a recovery key, but you have not said yet that you saved it. Until you do, your brain does not bring in your sources.",
    recoverySetUp: "Set up a recovery key",
    recoveryNewKey: "Make a new key",
    recoverySaved: "I have saved it",
    recoveryConfirmFailed: "We could not confirm your backup. Please try again.",
    recoveryDone: "Thanks. Your recovery key is backed up.",
    later: "Later",
    reconnectTitle: "Keep your brain always on",
    reconnectBody:
      "This computer's sign-in to your brain ends within a day, and nothing here can renew it on its own. Sign in to your private workspace once more so your agents and syncs keep reaching it.",
    reconnectAction: "Sign in again",
    notNow: "Not now",
    activationTitle: "Turn on your private workspace",
    activationBody:
      "A private workspace for you alone, beside your company's: your journal, your health and your own notes live only there. Choose a password of at least 16 characters; only you can open the workspace with it.",
    activationPassword: "Password",
    activationRepeat: "The same password again",
    activationTooShort: "Use at least 16 characters.",
    activationMismatch: "The two passwords differ.",
    activationTurnOn: "Turn it on",
    activationTurningOn: "Turning it on…",
    activationFailed: "Your private workspace could not be turned on. Check your connection and try again.",
    activationNoCompany: "A private workspace is turned on from one of your company workspaces, and none is open on this computer.",
    activationAccount: "Set it up with a personal email instead",
    personalElsewhereTitle: "Your priorities and goals",
    personalElsewhere: (workspace: string) =>
      `Your own ranked priorities, goals and to-dos live in your private workspace, ${workspace}, never in a company's. Switch to it to see them.`,
    personalElsewhereNone:
      "Your own ranked priorities, goals and to-dos live in a private workspace, never in a company's. You have none yet: set one up to keep them.",
    switchTo: (workspace: string) => `Switch to ${workspace}`,
    switching: "Switching…",
    switchFailed: "The switch did not happen. Try again, or choose the workspace in the sidebar.",
    setUpPersonal: "Set up your private workspace",
    lockedPriorities: "Your private workspace is locked in this window. Unlock it to see your priorities.",
    unreadablePriorities: "Your priorities could not be read right now. Try again in a moment.",
  },
  {
    recoveryTitle: "Guarda tu clave de recuperación",
    recoveryNone:
      "Solo tu contraseña abre este cerebro. Crea ahora una clave de recuperación y guárdala en un lugar seguro: es la única forma de volver a entrar si pierdes la contraseña.",
    recoveryUnconfirmed:
      "Recibiste una clave de recuperación, pero aún no has confirmado que la guardaste. Hasta que lo hagas, tu cerebro no trae tus fuentes.",
    recoverySetUp: "Crear una clave de recuperación",
    recoveryNewKey: "Crear una clave nueva",
    recoverySaved: "Ya la guardé",
    recoveryConfirmFailed: "No pudimos confirmar tu copia. Inténtalo de nuevo.",
    recoveryDone: "Gracias. Tu clave de recuperación está guardada.",
    later: "Más tarde",
    reconnectTitle: "Mantén tu cerebro siempre disponible",
    reconnectBody:
      "El inicio de sesión de este equipo en tu cerebro termina en menos de un día y aquí nada puede renovarlo por sí solo. Vuelve a iniciar sesión en tu espacio privado para que tus agentes y sincronizaciones sigan llegando a él.",
    reconnectAction: "Volver a iniciar sesión",
    notNow: "Ahora no",
    activationTitle: "Activa tu espacio privado",
    activationBody:
      "Un espacio privado solo para ti, junto al de tu empresa: tu diario, tu salud y tus propias notas viven solo allí. Elige una contraseña de al menos 16 caracteres; solo tú podrás abrir el espacio con ella.",
    activationPassword: "Contraseña",
    activationRepeat: "La misma contraseña otra vez",
    activationTooShort: "Usa al menos 16 caracteres.",
    activationMismatch: "Las dos contraseñas no coinciden.",
    activationTurnOn: "Activarlo",
    activationTurningOn: "Activando…",
    activationFailed: "No se pudo activar tu espacio privado. Revisa tu conexión e inténtalo de nuevo.",
    activationNoCompany: "Un espacio privado se activa desde uno de tus espacios de empresa, y en este equipo no hay ninguno abierto.",
    activationAccount: "Crearlo con un correo personal",
    personalElsewhereTitle: "Tus prioridades y metas",
    personalElsewhere: (workspace: string) =>
      `Tus prioridades ordenadas, metas y pendientes viven en tu espacio privado, ${workspace}, nunca en el de una empresa. Cambia a él para verlos.`,
    personalElsewhereNone:
      "Tus prioridades ordenadas, metas y pendientes viven en un espacio privado, nunca en el de una empresa. Aún no tienes uno: créalo para guardarlos.",
    switchTo: (workspace: string) => `Cambiar a ${workspace}`,
    switching: "Cambiando…",
    switchFailed: "No se pudo cambiar. Prueba otra vez o elige el espacio en la barra lateral.",
    setUpPersonal: "Crear tu espacio privado",
    lockedPriorities: "Tu espacio privado está bloqueado en esta ventana. Desbloquéalo para ver tus prioridades.",
    unreadablePriorities: "No se pudieron leer tus prioridades ahora. Inténtalo de nuevo en un momento.",
  },
);
