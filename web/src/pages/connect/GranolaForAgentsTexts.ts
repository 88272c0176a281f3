import { defineTexts } from "../../i18n/locale";

// The link's refusal codes, in the member's words.
const englishErrors: Record<string, string> = {
      granola_connection_unavailable: "Granola could not be reached. Try again.",
      granola_storage_unavailable: "The system keyring could not be used. Unlock it and try again.",
      granola_sign_in_required: "Sign in to Velmoria again, then retry.",
      granola_callback_unavailable: "Velmoria could not wait for the browser's return. Try again.",
      granola_account_limit: "You have linked as many Granola accounts as allowed.",
      granola_cancelled: "The sign-in was cancelled.",
      granola_account_already_connected: "That Granola account is already linked here.",
      granola_sign_in_failed: "The Granola sign-in did not complete.",
};

const spanishErrors: Record<string, string> = {
      granola_connection_unavailable: "No se pudo contactar con Granola. Inténtalo de nuevo.",
      granola_storage_unavailable: "No se pudo usar el llavero del sistema. Desbloquéalo e inténtalo de nuevo.",
      granola_sign_in_required: "Vuelve a iniciar sesión en Velmoria y reinténtalo.",
      granola_callback_unavailable: "Velmoria no pudo esperar la vuelta del navegador. Inténtalo de nuevo.",
      granola_account_limit: "Has vinculado el máximo de cuentas de Granola permitido.",
      granola_cancelled: "Se canceló el inicio de sesión.",
      granola_account_already_connected: "Esa cuenta de Granola ya está vinculada aquí.",
      granola_sign_in_failed: "El inicio de sesión en Granola no se completó.",
};

export const granolaForAgentsTexts = defineTexts(
  {
    title: "Granola for agents",
    body: "Link your Granola accounts so your agents in this workspace can read your meeting notes and, if you allow it, your transcripts. You sign in to Granola in your browser; only you can use these links.",
    noWorkspace: "Open a workspace to link Granola for agents.",
    noAccounts: "No Granola account is linked yet.",
    connect: "Connect Granola",
    connectAnother: "Connect another Granola account",
    reconnect: "Reconnect",
    disconnect: "Disconnect",
    disconnectConfirm: (label: string) => `Disconnect ${label}? Agents can no longer read it, and its sign-in is deleted from this computer.`,
    connected: "Connected",
    unavailable: "Unavailable: reconnect to use it again",
    waiting: "Finish signing in to Granola in your browser. This page updates when you are back.",
    failed: "The Granola sign-in did not complete.",
    cancel: "Cancel",
    dismiss: "Dismiss",
    openAgain: "Open the sign-in page again",
    permissionsTitle: "What agents may read",
    notes: "Meeting notes",
    transcripts: "Meeting transcripts",
    permissionsHint: "These apply to all your Granola accounts in this workspace.",
    errorFor: (code: string) => englishErrors[code] ?? code,
  },
  {
    title: "Granola para agentes",
    body: "Vincula tus cuentas de Granola para que tus agentes de este espacio puedan leer tus notas de reuniones y, si lo permites, tus transcripciones. Inicias sesión en Granola en tu navegador; solo tú puedes usar estos vínculos.",
    noWorkspace: "Abre un espacio para vincular Granola para agentes.",
    noAccounts: "Todavía no hay ninguna cuenta de Granola vinculada.",
    connect: "Conectar Granola",
    connectAnother: "Conectar otra cuenta de Granola",
    reconnect: "Volver a conectar",
    disconnect: "Desconectar",
    disconnectConfirm: (label: string) =>
      `¿Desconectar ${label}? Los agentes ya no podrán leerla y su inicio de sesión se borra de este equipo.`,
    connected: "Conectada",
    unavailable: "No disponible: vuelve a conectarla para usarla",
    waiting: "Termina de iniciar sesión en Granola en tu navegador. Esta página se actualiza cuando vuelvas.",
    failed: "El inicio de sesión en Granola no se completó.",
    cancel: "Cancelar",
    dismiss: "Descartar",
    openAgain: "Abrir de nuevo la página de inicio de sesión",
    permissionsTitle: "Qué pueden leer los agentes",
    notes: "Notas de reuniones",
    transcripts: "Transcripciones de reuniones",
    permissionsHint: "Se aplica a todas tus cuentas de Granola de este espacio.",
    errorFor: (code: string) => spanishErrors[code] ?? code,
  },
);
