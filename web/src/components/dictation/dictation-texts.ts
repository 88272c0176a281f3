import { defineTexts } from "../../i18n/locale";
import type { VoiceUnavailableReason } from "../../generated/commands";

// A reason this interface does not know yet reads as the fail-closed one.
function byReason(messages: Record<VoiceUnavailableReason, string>) {
  return (reason: VoiceUnavailableReason): string => messages[reason] ?? messages.platform_unsupported;
}

export const dictationTexts = defineTexts(
  {
    dictate: "Dictate",
    stop: "Stop dictation",
    listening: "Listening. Speak, then stop to add your words at the cursor.",
    checking: "Checking the microphone…",
    failed: (message: string) => `Dictation stopped: ${message}`,
    unavailable: byReason({
      platform_unsupported: "Dictation is not available on this computer.",
      recognizer_unavailable:
        "Dictation needs the English speech model installed on this computer, with your language set to English.",
      on_device_unsupported: "Dictation runs only on this computer, and the recogniser here cannot, so it stays off.",
      mic_permission_denied: "Microphone access is turned off. Allow it in your system settings to dictate.",
      speech_permission_denied: "Speech recognition is turned off. Allow it in your system settings to dictate.",
    }),
  },
  {
    dictate: "Dictar",
    stop: "Detener el dictado",
    listening: "Escuchando. Habla y detén el dictado para añadir tus palabras en el cursor.",
    checking: "Comprobando el micrófono…",
    failed: (message: string) => `El dictado se detuvo: ${message}`,
    unavailable: byReason({
      platform_unsupported: "El dictado no está disponible en este equipo.",
      recognizer_unavailable:
        "El dictado necesita el modelo de voz en inglés instalado en este equipo y el idioma configurado en inglés.",
      on_device_unsupported: "El dictado solo funciona en este equipo y el reconocedor de aquí no puede, así que sigue desactivado.",
      mic_permission_denied: "El acceso al micrófono está desactivado. Permítelo en los ajustes del sistema para dictar.",
      speech_permission_denied: "El reconocimiento de voz está desactivado. Permítelo en los ajustes del sistema para dictar.",
    }),
  },
);
