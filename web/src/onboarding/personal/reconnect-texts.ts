import { defineTexts } from "../../i18n/locale";

// The reconnect card: the sign-in door and the shell frame offer it for a personal brain that is
// still on this computer but whose sign-in is gone.
export const reconnectTexts = defineTexts(
  {
    title: (label: string) => `Reconnect ${label}`,
    body: "Your private workspace is still on this computer, but its sign-in has ended. Sign in again in your browser to reconnect it. Nothing in it was lost.",
    reconnect: "Reconnect in your browser",
    opening: "Opening your browser...",
    waiting: "Finish signing in in your browser. Your private workspace reconnects here on its own.",
    reconnected: (label: string) => `${label} is connected again.`,
    nothingToReconnect: "There is nothing to reconnect any more: your private workspace already opens on this computer.",
    keyMissing: "This computer no longer holds the key to your private workspace. Recover it with the recovery code you saved when you set it up.",
    recover: "Recover with your recovery code",
    otherAccount:
      "That sign-in reached a different brain than the one being reconnected. The browser probably signed you in with another account. Your brain is not gone and nothing on this computer was changed: sign in with the account you used for it.",
    noLongerActive:
      "The brain this card was reconnecting is no longer active for your account. Nothing was touched: sign in from the front door and your live brain loads.",
    browserDidNotOpen: "We could not open your browser. Make sure your computer has a default browser set, then try again.",
    beginFailed: "Could not start the sign-in. Please try again.",
    failed: "Reconnecting did not finish. Please try again.",
    timeout: "We did not hear back from your browser. This usually means the tab was closed before finishing. Try again when you are ready.",
  },
  {
    title: (label: string) => `Reconectar ${label}`,
    body: "Tu espacio privado sigue en este equipo, pero su sesión terminó. Vuelve a iniciar sesión en tu navegador para reconectarlo. No se perdió nada.",
    reconnect: "Reconectar en tu navegador",
    opening: "Abriendo tu navegador...",
    waiting: "Termina de iniciar sesión en tu navegador. Tu espacio privado se reconecta aquí solo.",
    reconnected: (label: string) => `${label} vuelve a estar conectado.`,
    nothingToReconnect: "Ya no hay nada que reconectar: tu espacio privado ya se abre en este equipo.",
    keyMissing: "Este equipo ya no guarda la clave de tu espacio privado. Recupérala con el código de recuperación que guardaste al crearlo.",
    recover: "Recuperar con tu código de recuperación",
    otherAccount:
      "Ese inicio de sesión llegó a un cerebro distinto del que se estaba reconectando. Probablemente el navegador usó otra cuenta. Tu cerebro no se perdió y no se cambió nada en este equipo: inicia sesión con la cuenta que usaste para él.",
    noLongerActive:
      "El cerebro que se estaba reconectando ya no está activo en tu cuenta. No se tocó nada: inicia sesión desde la entrada y se cargará tu cerebro activo.",
    browserDidNotOpen: "No pudimos abrir tu navegador. Comprueba que tu equipo tenga un navegador predeterminado y vuelve a intentarlo.",
    beginFailed: "No se pudo iniciar la sesión. Inténtalo de nuevo.",
    failed: "La reconexión no terminó. Inténtalo de nuevo.",
    timeout: "No tuvimos noticias de tu navegador. Suele pasar cuando la pestaña se cerró antes de terminar. Inténtalo de nuevo cuando quieras.",
  },
);
