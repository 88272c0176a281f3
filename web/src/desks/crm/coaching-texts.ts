import type { CrmContact, CrmDeal } from "../../generated/commands";
import { defineTexts } from "../../i18n/locale";

export const coachingTexts = defineTexts(
  {
    tabCoaching: "Coaching",
    mailTitle: "Your Gmail through your Claude",
    checking: "Checking your Gmail connection…",
    connected: "Gmail answers through your own Claude: the coach can read a thread with a client.",
    reconnect: "Gmail is added in your Claude but does not answer: connect it again in Claude's connector settings (claude.ai → Settings → Connectors).",
    notConnected: "Gmail is not added in your Claude: add it in Claude's connector settings (claude.ai → Settings → Connectors).",
    notSignedIn: "Your Claude account is not signed in on this computer: sign in from Connect's Claude section.",
    notGranted: "No Claude account on this computer is granted to this workspace: choose its workspaces in Connect's Claude section.",
    unavailable: "Claude could not be asked: Claude Code may be missing or too old to read a connector for Studio.",
    checkAgain: "Check again",
    openConnectors: "Open Claude's connector settings",
    openClaudeSection: "Open Connect's Claude section",
    openGrants: "Choose the account's workspaces",
    reviewTitle: "Ask the coach about a conversation",
    reviewNone: "No client contact with an e-mail address yet.",
    noDeal: "On no deal",
    review: (name: string) => `Review my last email with ${name}`,
    reviewTask: (contact: CrmContact, deal: CrmDeal | null) =>
      deal
        ? `Review my last email with ${contact.name} on the deal ${deal.name}.`
        : `Review my last email with ${contact.name}.`,
    notesTitle: "Coaching notes",
    notesEmpty: "No coaching notes kept yet.",
    onDeal: (deal: string) => `On ${deal}`,
    quoting: (quote: string) => `“${quote}”`,
  },
  {
    tabCoaching: "Coaching",
    mailTitle: "Tu Gmail a través de tu Claude",
    checking: "Comprobando la conexión de tu Gmail…",
    connected: "Gmail responde a través de tu propio Claude: el coach puede leer un hilo con un cliente.",
    reconnect: "Gmail está añadido en tu Claude pero no responde: vuelve a conectarlo en los conectores de Claude (claude.ai → Settings → Connectors).",
    notConnected: "Gmail no está añadido en tu Claude: añádelo en los conectores de Claude (claude.ai → Settings → Connectors).",
    notSignedIn: "Tu cuenta de Claude no ha iniciado sesión en este equipo: inicia sesión desde la sección Claude de Conectar.",
    notGranted: "Ninguna cuenta de Claude de este equipo tiene acceso a este espacio: elige sus espacios en la sección Claude de Conectar.",
    unavailable: "No se pudo preguntar a Claude: puede que falte Claude Code o que sea demasiado antiguo para leer un conector desde Studio.",
    checkAgain: "Comprobar de nuevo",
    openConnectors: "Abrir los conectores de Claude",
    openClaudeSection: "Abrir la sección Claude de Conectar",
    openGrants: "Elegir los espacios de la cuenta",
    reviewTitle: "Pregunta al coach por una conversación",
    reviewNone: "Aún no hay ningún contacto de cliente con dirección de correo.",
    noDeal: "Sin oportunidad",
    review: (name: string) => `Revisa mi último correo con ${name}`,
    reviewTask: (contact: CrmContact, deal: CrmDeal | null) =>
      deal
        ? `Revisa mi último correo con ${contact.name} en la oportunidad ${deal.name}.`
        : `Revisa mi último correo con ${contact.name}.`,
    notesTitle: "Notas de coaching",
    notesEmpty: "Aún no hay notas de coaching guardadas.",
    onDeal: (deal: string) => `En ${deal}`,
    quoting: (quote: string) => `«${quote}»`,
  },
);
