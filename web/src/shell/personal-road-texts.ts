import { defineTexts } from "../i18n/locale";

// The personal set-up panel the frame shows for "Private" before a personal brain exists.
export const personalRoadTexts = defineTexts(
  {
    checking: "Checking for your personal brain on this computer.",
    setUpTitle: "Set up your personal brain",
    setUpBody:
      "Private is a brain of your own, separate from your company's: only you are in it. It is not set up yet. Setting it up takes a few minutes: a personal email, then the sources you choose.",
    setUp: "Set up my personal brain",
    enrollTitle: (label: string) => `Open ${label} on this computer`,
    enrollBody: (label: string) =>
      `You already have a personal brain, ${label}, but this computer has never held its key. Sign in with the passphrase you saved for it, or recover it with your recovery code.`,
    usePassphrase: "Use my passphrase",
    recover: "Recover with my recovery code",
    unknownTitle: "We could not tell whether you have a personal brain yet",
    unknownBody: "Your sign-in may still be settling. Check again in a moment, or set up a personal brain now.",
    checkAgain: "Check again",
    goTo: (name: string) => `Go to ${name}`,
  },
  {
    checking: "Buscando tu cerebro personal en este equipo.",
    setUpTitle: "Crea tu cerebro personal",
    setUpBody:
      "Privado es un cerebro tuyo, separado del de tu empresa: solo estás tú. Aún no está creado. Crearlo lleva unos minutos: un correo personal y después las fuentes que elijas.",
    setUp: "Crear mi cerebro personal",
    enrollTitle: (label: string) => `Abrir ${label} en este equipo`,
    enrollBody: (label: string) =>
      `Ya tienes un cerebro personal, ${label}, pero este equipo nunca ha guardado su clave. Inicia sesión con la frase de acceso que guardaste o recupéralo con tu código de recuperación.`,
    usePassphrase: "Usar mi frase de acceso",
    recover: "Recuperar con mi código de recuperación",
    unknownTitle: "No pudimos saber si ya tienes un cerebro personal",
    unknownBody: "Puede que tu sesión aún se esté asentando. Vuelve a comprobarlo en un momento o crea ahora un cerebro personal.",
    checkAgain: "Comprobar de nuevo",
    goTo: (name: string) => `Ir a ${name}`,
  },
);
