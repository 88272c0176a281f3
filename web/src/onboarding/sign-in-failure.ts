import { defineTexts, type Language } from "../i18n/locale";

// A sign-in failure text, sorted into the kind that decides what the member is told. The tests
// run in this order on the lower-cased text; the first that matches decides.

export type SignInFailureKind =
  | "tenant-mismatch"
  | "needs-workspace"
  | "not-authorized"
  | "superseded"
  | "state-unknown-to-app"
  | "state-expired"
  | "account-linking"
  | "rejected"
  | "unknown";

export function classifySignInFailure(text: string): SignInFailureKind {
  const t = text.toLowerCase();
  if (t.includes("tenantmismatch") || t.includes("tenant mismatch")) return "tenant-mismatch";
  if (t.includes("must be tied to an org") || t.includes("missing organization_id")) return "needs-workspace";
  if (t.includes("not authorized")) return "not-authorized";
  if (t.includes("superseded")) return "superseded";
  if (t.includes("unknown to this process")) return "state-unknown-to-app";
  if (t.includes("state") && (t.includes("unknown") || t.includes("expired"))) return "state-expired";
  if (t.includes("link")) return "account-linking";
  if (t.includes("access_denied") || t.includes("cancel")) return "rejected";
  return "unknown";
}

export const failureTexts = defineTexts(
  {
    "tenant-mismatch":
      "This account doesn't belong to this workspace. Sign in with the work account that matches your invite, or ask your admin to re-send the invite for the right workspace.",
    "needs-workspace":
      "You're signed in, but your account is not part of a workspace yet. If your team just added you, wait a moment and try again. Otherwise, ask your workspace admin to invite you.",
    "not-authorized":
      "This account is not authorized yet. If your team just added you, wait a moment and try again. If you asked for access, we will let you know as soon as it is ready.",
    superseded: "You started a newer sign-in after this one. Finish that one, or click “Try again” to start fresh here.",
    "state-unknown-to-app": "This sign-in link can't be finished here. Start signing in again to get a new link.",
    "state-expired": "That sign-in link expired or was already used. Click “Try again” to start a fresh sign-in.",
    "account-linking":
      "This email already has an account with a different sign-in method. Try again, enter your email address, and continue with your password or an email sign-in code instead of Google.",
    rejected:
      "The sign-in was rejected or cancelled in the browser. Try again. If one sign-in method keeps failing, enter your email address and continue with your password or an email sign-in code.",
    unknown: (raw: string) => `Sign-in was rejected: ${raw}`,
  },
  {
    "tenant-mismatch":
      "Esta cuenta no pertenece a este espacio. Inicia sesión con la cuenta de trabajo que coincide con tu invitación o pide a tu administrador que reenvíe la invitación al espacio correcto.",
    "needs-workspace":
      "Has iniciado sesión, pero tu cuenta aún no forma parte de un espacio. Si tu equipo acaba de añadirte, espera un momento e inténtalo de nuevo. Si no, pide a tu administrador que te invite.",
    "not-authorized":
      "Esta cuenta aún no está autorizada. Si tu equipo acaba de añadirte, espera un momento e inténtalo de nuevo. Si pediste acceso, te avisaremos en cuanto esté listo.",
    superseded: "Iniciaste un inicio de sesión más reciente. Termina ese o pulsa «Intentar de nuevo» para empezar aquí desde cero.",
    "state-unknown-to-app": "Este enlace de inicio de sesión no se puede completar aquí. Vuelve a iniciar sesión para obtener un enlace nuevo.",
    "state-expired": "Ese enlace de inicio de sesión caducó o ya se usó. Pulsa «Intentar de nuevo» para empezar otro.",
    "account-linking":
      "Este correo ya tiene una cuenta con otro método de inicio de sesión. Inténtalo de nuevo, escribe tu correo y continúa con tu contraseña o un código por correo en lugar de Google.",
    rejected:
      "El inicio de sesión se rechazó o se canceló en el navegador. Inténtalo de nuevo. Si un método sigue fallando, escribe tu correo y continúa con tu contraseña o un código por correo.",
    unknown: (raw: string) => `Se rechazó el inicio de sesión: ${raw}`,
  },
);

export function signInFailureText(text: string, language: Language): string {
  const kind = classifySignInFailure(text);
  const table = failureTexts[language];
  return kind === "unknown" ? table.unknown(text) : table[kind];
}

/** Reads a failure event's payload (a JSON string) as text. */
export function failurePayloadText(payload: unknown): string {
  if (typeof payload === "string") return payload;
  if (payload && typeof payload === "object" && "reason" in payload && typeof payload.reason === "string") return payload.reason;
  try {
    return JSON.stringify(payload);
  } catch {
    return String(payload);
  }
}

export const BROWSER_WAIT_MS = 300_000;
export const SIGN_IN_POLL_MS = 1_000;
