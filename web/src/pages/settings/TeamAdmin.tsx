import { useEffect, useState } from "react";
import { deskLabel, desksFor, PRIMARY_DESK } from "../../agents/roster";
import { UserMinus } from "lucide-react";
import { Badge, Button, Card, ErrorMessage } from "../../components/ui";
import { common } from "../../i18n/common";
import { commands, type TeamMemberRow, type TeamPendingInvitation } from "../../generated/commands";
import { useLocale, useTexts } from "../../i18n/locale";
import { track } from "../../lib/analytics";
import { broadcast, BroadcastEvents } from "../../lib/events";
import { errorText } from "../../lib/ipc";
import { backend } from "../../lib/backend";
import { useLoad } from "../../lib/use-load";
import { useScope } from "../../shell/scope";
import { LoadView } from "../parts";
import { teamTexts } from "./team-texts";
import { FailureText } from "../../components/FailureText";

const ROLES = ["admin", "member", "viewer"] as const;

/** A desk a seat may be limited to. */
export interface DeskChoice {
  slug: string;
  label: string;
}

interface TeamProps {
  tenantId: string;
  /** The signed-in member's own key: changing that seat narrows the sidebar. */
  selfUserId: string | null;
  desks: DeskChoice[];
}

/** The members and invitations of the current company workspace. */
export function TeamSection() {
  const { current } = useScope();
  const { language } = useLocale();
  const [self, setSelf] = useState<string | null>(null);
  useEffect(() => {
    backend
      .authCurrentUser()
      .then((answer) => setSelf(answer.status === "ok" && answer.data ? answer.data.user_id : null))
      .catch(() => setSelf(null));
  }, []);
  if (!current || current.type !== "company") return null;
  const desks = desksFor(current)
    .filter((d) => d.slug !== PRIMARY_DESK)
    .map((d) => ({ slug: d.slug as string, label: deskLabel(d, language) }));
  return (
    <>
      <TeamMembersCard tenantId={current.id} selfUserId={self} desks={desks} />
      <TeamInvitationsCard tenantId={current.id} desks={desks} />
    </>
  );
}

// No role check here: the runtime refuses what the caller may not do, and its sentence shows.
export function TeamMembersCard({ tenantId, selfUserId, desks }: TeamProps) {
  const t = useTexts(teamTexts);
  const load = useLoad(() => commands.teamMembersList(tenantId), [tenantId]);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);

  const changed = (row: TeamMemberRow) => {
    if (selfUserId && row.user_id === selfUserId) broadcast(BroadcastEvents.teammatesChanged);
    load.retry();
  };
  const upsert = async (row: TeamMemberRow, role: string, teammates: string[] | null) => {
    setError(null);
    const answer = await commands.teamMemberUpsert(tenantId, row.user_id, role, teammates).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    if (answer.status === "error") return setError(answer.error);
    track("settings_team_member_changed", { role, limited: teammates !== null });
    changed(row);
  };
  const remove = async (row: TeamMemberRow) => {
    setConfirming(null);
    setError(null);
    const answer = await commands.teamMemberRemove(tenantId, row.user_id).catch((e) => ({ status: "error" as const, error: errorText(e) }));
    if (answer.status === "error") return setError(answer.error);
    track("settings_team_member_removed");
    changed(row);
  };
  const toggle = (row: TeamMemberRow, slug: string) => {
    const current = row.teammates ?? desks.map((d) => d.slug);
    const next = current.includes(slug) ? current.filter((s) => s !== slug) : [...current, slug];
    return upsert(row, row.role, next.length === desks.length ? null : next);
  };

  return (
    <Card title={t.members}>
      {error && (
        <p role="alert" className="error-box" data-testid="team-members-error">
          <FailureText text={error} />
        </p>
      )}
      <LoadView load={load}>
        {(rows) => (
          <ul className="plain-list" data-testid="team-members">
            {rows.map((row) => {
              const who = row.name ?? row.email ?? row.user_id;
              return (
                <li key={row.user_id} className="roster-row" data-testid={`team-member-${row.user_id}`}>
                  <div className="roster-head">
                    <span className="list-row-title">{who}</span>
                    <Badge tone={(row.status ?? "active") === "active" ? "success" : "neutral"}>{t.status(row.status ?? "active")}</Badge>
                    <label className="roster-role">
                      <span className="field-label">{t.role}</span>
                      <select
                        value={row.role}
                        aria-label={`${t.role} ${who}`}
                        onChange={(e) => void upsert(row, e.target.value, row.teammates ?? null)}
                      >
                        {ROLES.map((r) => (
                          <option key={r} value={r}>
                            {t.roleName(r)}
                          </option>
                        ))}
                      </select>
                    </label>
                    {confirming === row.user_id ? (
                      <span className="row">
                        {t.confirmRemove(who)}{" "}
                        <Button kind="danger" size="sm" onClick={() => void remove(row)}>
                          {t.confirm}
                        </Button>{" "}
                        <Button size="sm" onClick={() => setConfirming(null)}>
                          {t.cancel}
                        </Button>
                      </span>
                    ) : (
                      <Button kind="quiet" size="sm" icon={<UserMinus size={14} aria-hidden="true" />} onClick={() => setConfirming(row.user_id)}>
                        {t.remove}
                      </Button>
                    )}
                  </div>
                  <p className="muted">{row.teammates == null ? t.allTeammates : t.onlyTeammates(row.teammates.join(", "))}</p>
                  <fieldset className="roster-teammates">
                    <legend>{t.chooseTeammates}</legend>
                    <label className="check">
                      <input
                        type="checkbox"
                        checked={row.teammates == null}
                        onChange={() => void upsert(row, row.role, row.teammates == null ? desks.slice(0, 1).map((d) => d.slug) : null)}
                      />{" "}
                      {t.everyTeammate}
                    </label>
                    {desks.map((d) => (
                      <label key={d.slug} className="check">
                        <input
                          type="checkbox"
                          aria-label={`${d.label} ${who}`}
                          checked={row.teammates == null || row.teammates.includes(d.slug)}
                          onChange={() => void toggle(row, d.slug)}
                        />{" "}
                        {d.label}
                      </label>
                    ))}
                  </fieldset>
                </li>
              );
            })}
          </ul>
        )}
      </LoadView>
    </Card>
  );
}

// The runtime's answer when the member is not an admin; any other refusal reads as it is described.
const ADMIN_ONLY = "admin access required to manage invitations";

export function TeamInvitationsCard({ tenantId, desks }: Omit<TeamProps, "selfUserId">) {
  const t = useTexts(teamTexts);
  const c = useTexts(common);
  const refusal = (text: string) => (text.includes(ADMIN_ONLY) ? t.invitationsAdminOnly : null);
  const load = useLoad(() => commands.teamInvitationsList(tenantId), [tenantId]);
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<"admin" | "member">("member");
  const [chosen, setChosen] = useState<string[] | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const settle = async (run: () => Promise<{ status: "ok"; data: unknown } | { status: "error"; error: string }>, event: string) => {
    setError(null);
    setNote(null);
    const answer = await run().catch((e) => ({ status: "error" as const, error: errorText(e) }));
    if (answer.status === "error") {
      setError(answer.error);
      return null;
    }
    track(event);
    load.retry();
    return answer.data;
  };
  const invite = async () => {
    const outcome = (await settle(() => commands.teamInvitationCreate(tenantId, email, role, chosen), "settings_team_invitation_sent")) as
      | { reused: boolean }
      | null;
    if (!outcome) return;
    setNote(outcome.reused ? t.reused : t.sent);
    setEmail("");
  };

  return (
    <Card title={t.invitations}>
      <form
        className="stack"
        onSubmit={(e) => {
          e.preventDefault();
          void invite();
        }}
      >
        <div className="form-grid">
          <div className="field">
            <label htmlFor="team-invite-email">{t.email}</label>
            <input id="team-invite-email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
          </div>
          <div className="field">
            <label htmlFor="team-invite-role">{t.inviteAs}</label>
            <select id="team-invite-role" value={role} onChange={(e) => setRole(e.target.value as "admin" | "member")}>
              <option value="admin">{t.roleName("admin")}</option>
              <option value="member">{t.roleName("member")}</option>
            </select>
          </div>
        </div>
        <fieldset>
          <legend>{t.chooseTeammates}</legend>
          <label>
            <input type="checkbox" checked={chosen === null} onChange={() => setChosen(chosen === null ? [] : null)} /> {t.everyTeammate}
          </label>
          {chosen !== null &&
            desks.map((d) => (
              <label key={d.slug}>
                <input
                  type="checkbox"
                  checked={chosen.includes(d.slug)}
                  onChange={() => setChosen(chosen.includes(d.slug) ? chosen.filter((s) => s !== d.slug) : [...chosen, d.slug])}
                />{" "}
                {d.label}
              </label>
            ))}
        </fieldset>
        <Button type="submit" kind="primary">
          {t.invite}
        </Button>
      </form>
      {note && <p data-testid="team-invitation-note">{note}</p>}
      {error && (
        <div data-testid="team-invitations-error">
          <ErrorMessage text={error} sentence={refusal(error)} retryLabel={c.tryAgain} />
        </div>
      )}
      <LoadView load={load} sentence={refusal}>
        {(pending: TeamPendingInvitation[]) =>
          pending.length === 0 ? (
            <p className="muted">{t.noPending}</p>
          ) : (
            <ul className="plain-list" data-testid="team-invitations">
              {pending.map((p) => (
                <li key={p.id} className="list-row" data-testid={`team-invitation-${p.id}`}>
                  <span className="list-row-main">
                    <span className="list-row-title">{p.email}</span>
                    <span className="list-row-detail">
                      {t.roleName(p.role)}
                      {p.expires_at && <> · {t.expires(p.expires_at)}</>}
                    </span>
                  </span>
                  <span className="list-row-trail">
                    <Button onClick={() => void settle(() => commands.teamInvitationResend(tenantId, p.id), "settings_team_invitation_resent")}>
                      {t.resend}
                    </Button>{" "}
                    <Button onClick={() => void settle(() => commands.teamInvitationRevoke(tenantId, p.id), "settings_team_invitation_revoked")}>
                      {t.revoke}
                    </Button>
                  </span>
                </li>
              ))}
            </ul>
          )
        }
      </LoadView>
    </Card>
  );
}
