import { defineTexts } from "../i18n/locale";

// Words for the closed codes of the calls desk, the associations and the own-call connections.
const REFUSALS_EN: Record<string, string> = {
  call_status_unavailable: "The call's status could not be read or was not understood.",
  call_status_denied: "You are not allowed to see or change this call.",
  call_status_changed: "This call changed in the meantime.",
  call_status_closed: "This call is closed and can no longer be changed.",
  call_authority_unavailable: "Your team sign-in for this workspace could not be confirmed. Sign in again or switch back to this workspace.",
  call_authority_closed: "Your membership in this workspace does not allow working with calls.",
  call_connections_unavailable: "Your call connections could not be read or changed right now.",
  association_unavailable: "The association could not be saved or read.",
  association_denied: "You are not allowed to change this association.",
  association_changed: "This client changed in the meantime. Reload it and try again.",
  key_rejected: "The Granola API key was not accepted.",
  call_consent_limit: "The consent limit for your calls was reached.",
  call_consent_changed: "The consent on offer changed in the meantime. The page was reloaded; review it and answer again.",
  provider_unavailable: "The call provider could not be reached.",
  call_disconnect_incomplete: "The account was not fully disconnected. Try again.",
  "invalid account label": "The label is too long or holds characters that are not allowed.",
  "invalid connected account id": "That account id is not valid.",
  "invalid client": "That client id is not valid.",
};

const REFUSALS_ES: Record<string, string> = {
  call_status_unavailable: "No se pudo leer o no se entendió el estado de la llamada.",
  call_status_denied: "No tienes permiso para ver o cambiar esta llamada.",
  call_status_changed: "Esta llamada cambió mientras tanto.",
  call_status_closed: "Esta llamada está cerrada y ya no se puede cambiar.",
  call_authority_unavailable: "No se pudo confirmar tu sesión de equipo en este espacio de trabajo. Vuelve a iniciar sesión o vuelve a este espacio.",
  call_authority_closed: "Tu pertenencia a este espacio de trabajo no permite trabajar con llamadas.",
  call_connections_unavailable: "Ahora mismo no se pudieron leer ni cambiar tus conexiones de llamadas.",
  association_unavailable: "No se pudo guardar ni leer la asociación.",
  association_denied: "No tienes permiso para cambiar esta asociación.",
  association_changed: "Este cliente cambió mientras tanto. Vuelve a cargarlo e inténtalo de nuevo.",
  key_rejected: "No se aceptó la clave de API de Granola.",
  call_consent_limit: "Se alcanzó el límite de consentimientos para tus llamadas.",
  call_consent_changed: "El consentimiento ofrecido cambió mientras tanto. La página se recargó; revísala y responde de nuevo.",
  provider_unavailable: "No se pudo contactar con el proveedor de llamadas.",
  call_disconnect_incomplete: "La cuenta no se desconectó del todo. Inténtalo de nuevo.",
  "invalid account label": "La etiqueta es demasiado larga o tiene caracteres no permitidos.",
  "invalid connected account id": "Ese identificador de cuenta no es válido.",
  "invalid client": "Ese identificador de cliente no es válido.",
};

export const refusalTexts = defineTexts(
  {
    // A code this version has no words for yet: a way forward, the code itself only in the details.
    refusal: (code: string) => REFUSALS_EN[code] ?? "This could not be done just now. Try again in a moment; if it keeps happening, restart Velmoria.",
  },
  {
    refusal: (code: string) => REFUSALS_ES[code] ?? "Ahora no se pudo hacer. Vuelve a intentarlo en un momento; si sigue pasando, reinicia Velmoria.",
  },
);

export const eventPickerTexts = defineTexts(
  {
    label: "Events",
    loading: "Loading events",
    none: "No events to choose from.",
    more: "More events",
    unnamed: "Untitled event",
    forClient: (label: string) => `for ${label}`,
  },
  {
    label: "Eventos",
    loading: "Cargando eventos",
    none: "No hay eventos para elegir.",
    more: "Más eventos",
    unnamed: "Evento sin título",
    forClient: (label: string) => `de ${label}`,
  },
);
