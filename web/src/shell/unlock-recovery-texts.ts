import { defineTexts } from "../i18n/locale";

// The unlock screen's ways back in when the password is not one.
export const unlockRecoveryTexts = defineTexts(
  {
    noKeyBody:
      "This computer does not hold the key to your private workspace, so no password can open it here. Recover the key, and the workspace opens on this computer again.",
    unreadable: "We could not read this computer's keychain, so we cannot open your private workspace yet. Unlock your keychain, then try again.",
    checkAgain: "Try again",
    passkey: "Recover with Touch ID",
    passkeyWaiting: "Waiting for Touch ID",
    passkeyFailed: "Touch ID recovery did not finish. Try again, or use your recovery code.",
    recoveryCode: "Lost access? Recover your brain",
  },
  {
    noKeyBody:
      "Este equipo no guarda la clave de tu espacio privado, así que ninguna contraseña puede abrirlo aquí. Recupera la clave y el espacio volverá a abrirse en este equipo.",
    unreadable: "No pudimos leer el llavero de este equipo, así que aún no podemos abrir tu espacio privado. Desbloquea el llavero y vuelve a intentarlo.",
    checkAgain: "Intentar de nuevo",
    passkey: "Recuperar con Touch ID",
    passkeyWaiting: "Esperando a Touch ID",
    passkeyFailed: "La recuperación con Touch ID no terminó. Inténtalo de nuevo o usa tu código de recuperación.",
    recoveryCode: "¿Perdiste el acceso? Recupera tu cerebro",
  },
);
