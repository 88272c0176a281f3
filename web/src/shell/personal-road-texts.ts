import { defineTexts } from "../i18n/locale";

// The panel the frame shows for "Private" before the private workspace exists on this computer.
export const personalRoadTexts = defineTexts(
  {
    checking: "Checking for your private workspace on this computer.",
    setUpTitle: "Turn on your private workspace",
    setUpBody:
      "Private is a workspace of your own, separate from your company's: only you are in it. It is not turned on yet. Turn it on from Home with a password of your own.",
    setUp: "Turn it on",
    enrollTitle: (label: string) => `Open ${label} on this computer`,
    enrollBody: (label: string) =>
      `You already have a private workspace, ${label}, but this computer has never held its key. Sign in with the passphrase you saved for it, or recover it with your recovery code.`,
    usePassphrase: "Use my passphrase",
    recover: "Recover with my recovery code",
    unknownTitle: "We could not tell whether you have a private workspace yet",
    unknownBody: "Your sign-in may still be settling. Check again in a moment, or turn your private workspace on from Home.",
    checkAgain: "Check again",
    goTo: (name: string) => `Go to ${name}`,
  },
  {
    checking: "Buscando tu espacio privado en este equipo.",
    setUpTitle: "Activa tu espacio privado",
    setUpBody:
      "Privado es un espacio tuyo, separado del de tu empresa: solo estás tú. Aún no está activado. Actívalo desde Inicio con una contraseña propia.",
    setUp: "Activarlo",
    enrollTitle: (label: string) => `Abrir ${label} en este equipo`,
    enrollBody: (label: string) =>
      `Ya tienes un espacio privado, ${label}, pero este equipo nunca ha guardado su clave. Inicia sesión con la frase de acceso que guardaste o recupéralo con tu código de recuperación.`,
    usePassphrase: "Usar mi frase de acceso",
    recover: "Recuperar con mi código de recuperación",
    unknownTitle: "No pudimos saber si ya tienes un espacio privado",
    unknownBody: "Puede que tu sesión aún se esté asentando. Vuelve a comprobarlo en un momento o activa tu espacio privado desde Inicio.",
    checkAgain: "Comprobar de nuevo",
    goTo: (name: string) => `Ir a ${name}`,
  },
);
