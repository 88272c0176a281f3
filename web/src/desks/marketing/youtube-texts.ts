import { defineTexts } from "../../i18n/locale";

export const youtubeTexts = defineTexts(
  {
    title: "YouTube",
    connect: "Connect the YouTube channel",
    setupStep: "An operator has to add the Google app this workspace connects through before the channel can be connected.",
    waiting: "Finish in the browser; this updates on its own.",
    connected: (briefOn: boolean) =>
      briefOn ? "The channel is connected; the brief reads its last 28 days." : "The channel is connected; an operator still has to turn the brief on.",
    failed: (reason: string | null) =>
      reason === "scope_missing"
        ? "Google gave access without the YouTube Analytics permission. Connect again and allow it."
        : reason === "no_channel"
          ? "That Google account has no YouTube channel."
          : reason === "refresh_token_missing"
            ? "Google did not grant lasting access. Connect again."
            : reason === "oauth_not_configured"
              ? "There is no Google app for this workspace yet."
              : "The connection failed.",
    unreadable: "A stored connection can no longer be read; connecting again replaces it.",
    gaveUp: "No answer came about the connection. Try again.",
    packagingTitle: "Package a video",
    workingTitle: "Working title",
    summary: "What the video is about",
    transcript: "Transcript with timestamps (optional)",
    package: "Package it",
    titles: "Titles",
    thumbnails: "Thumbnail briefs",
    description: "Description",
    chapters: "Chapters",
    learnedFrom: (title: string, percent: string, views: string) => `${title} · ${percent} viewed · ${views} views`,
    onImage: (text: string) => `On the image: ${text}`,
  },
  {
    title: "YouTube",
    connect: "Conectar el canal de YouTube",
    setupStep: "Un operador tiene que añadir la aplicación de Google con la que se conecta este espacio antes de poder conectar el canal.",
    waiting: "Termina en el navegador; esto se actualiza solo.",
    connected: (briefOn: boolean) =>
      briefOn
        ? "El canal está conectado; el informe lee sus últimos 28 días."
        : "El canal está conectado; un operador aún tiene que activar el informe.",
    failed: (reason: string | null) =>
      reason === "scope_missing"
        ? "Google dio acceso sin el permiso de YouTube Analytics. Conecta de nuevo y permítelo."
        : reason === "no_channel"
          ? "Esa cuenta de Google no tiene canal de YouTube."
          : reason === "refresh_token_missing"
            ? "Google no concedió un acceso duradero. Conecta de nuevo."
            : reason === "oauth_not_configured"
              ? "Aún no hay aplicación de Google para este espacio."
              : "La conexión falló.",
    unreadable: "Una conexión guardada ya no se puede leer; conectar de nuevo la reemplaza.",
    gaveUp: "No llegó respuesta sobre la conexión. Inténtalo de nuevo.",
    packagingTitle: "Empaquetar un vídeo",
    workingTitle: "Título provisional",
    summary: "De qué trata el vídeo",
    transcript: "Transcripción con marcas de tiempo (opcional)",
    package: "Empaquetar",
    titles: "Títulos",
    thumbnails: "Indicaciones de miniatura",
    description: "Descripción",
    chapters: "Capítulos",
    learnedFrom: (title: string, percent: string, views: string) => `${title} · ${percent} visto · ${views} visualizaciones`,
    onImage: (text: string) => `En la imagen: ${text}`,
  },
);
