import { defineTexts } from "../../i18n/locale";
import { labelOr as wordFor } from "../../lib/labels/humanise";

// Seat roles and states by name; one the back end adds later reads as a neutral word, never its key.
const ROLES_EN: Record<string, string> = { admin: "Admin", member: "Member", viewer: "Viewer" };
const ROLES_ES: Record<string, string> = { admin: "Administrador", member: "Miembro", viewer: "Lector" };
const STATUSES_EN: Record<string, string> = { active: "Active", removed: "Removed" };
const STATUSES_ES: Record<string, string> = { active: "Activo", removed: "Retirado" };

export const teamTexts = defineTexts(
  {
    members: "Members",
    invitations: "Invitations",
    role: "Role",
    roleName: (role: string) => wordFor(ROLES_EN, role, "Other role"),
    status: (status: string) => wordFor(STATUSES_EN, status, "Status unknown"),
    allTeammates: "All teammates",
    onlyTeammates: (names: string) => `Teammates: ${names}`,
    chooseTeammates: "Teammates",
    everyTeammate: "All of them",
    remove: "Remove",
    confirmRemove: (who: string) => `Remove ${who} from this workspace? Their seat is kept as removed.`,
    confirm: "Yes, remove",
    cancel: "Cancel",
    noPending: "No invitations are waiting.",
    email: "Email",
    invite: "Invite",
    inviteAs: "Invite as",
    resend: "Resend",
    revoke: "Revoke",
    sent: "Invitation sent.",
    reused: "That address already had a pending invitation; it is the one still waiting, nothing new was sent.",
    expires: (at: string) => `Expires ${at}`,
    invitationsAdminOnly: "Only an admin of this workspace can see and send invitations. Ask an admin to invite the person for you.",
  },
  {
    members: "Miembros",
    invitations: "Invitaciones",
    role: "Rol",
    roleName: (role: string) => wordFor(ROLES_ES, role, "Otro rol"),
    status: (status: string) => wordFor(STATUSES_ES, status, "Estado desconocido"),
    allTeammates: "Todos los compañeros",
    onlyTeammates: (names: string) => `Compañeros: ${names}`,
    chooseTeammates: "Compañeros",
    everyTeammate: "Todos",
    remove: "Quitar",
    confirmRemove: (who: string) => `¿Quitar a ${who} de este espacio? Su puesto queda como retirado.`,
    confirm: "Sí, quitar",
    cancel: "Cancelar",
    noPending: "No hay invitaciones pendientes.",
    email: "Correo",
    invite: "Invitar",
    inviteAs: "Invitar como",
    resend: "Reenviar",
    revoke: "Revocar",
    sent: "Invitación enviada.",
    reused: "Esa dirección ya tenía una invitación pendiente; es la que sigue esperando, no se envió otra.",
    expires: (at: string) => `Caduca ${at}`,
    invitationsAdminOnly: "Solo un administrador de este espacio puede ver y enviar invitaciones. Pide a un administrador que invite a la persona por ti.",
  },
);
