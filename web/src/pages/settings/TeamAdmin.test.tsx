import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/locale";
import { BroadcastEvents } from "../../lib/events";
import { flush, installBridge, said } from "../../test/fake-bridge";
import { TeamInvitationsCard, TeamMembersCard } from "./TeamAdmin";

const desks = [
  { slug: "sales", label: "Sales" },
  { slug: "norv", label: "Norv" },
];
const row = (over: Record<string, unknown>) => ({ user_id: "user_01ANA", role: "admin", status: "active", email: "ana@acme.io", name: null, teammates: null, ...over });

async function settle() {
  await act(() => flush(20));
}

describe("Team members in Settings", () => {
  it("lists seats by name or address with status and teammates, and changes a role", async () => {
    const bridge = installBridge({
      team_members_list: () => [row({ name: "Ana" }), row({ user_id: "bo@acme.io", email: "bo@acme.io", role: "member", status: "removed", teammates: ["sales"] })],
      team_member_upsert: () => 2,
    });
    render(
      <LocaleProvider>
        <TeamMembersCard tenantId="acme" selfUserId="user_01OTHER" desks={desks} />
      </LocaleProvider>,
    );
    await settle();
    expect(screen.getByTestId("team-member-user_01ANA").textContent).toContain("Ana");
    expect(screen.getByTestId("team-member-user_01ANA").textContent).toContain("All teammates");
    const bo = screen.getByTestId("team-member-bo@acme.io").textContent ?? "";
    expect(bo).toContain("Removed");
    expect(bo).toContain("Teammates: sales");
    fireEvent.change(screen.getByLabelText("Role bo@acme.io"), { target: { value: "viewer" } });
    await settle();
    expect(bridge.callsOf("team_member_upsert")).toEqual([{ tenantId: "acme", userId: "bo@acme.io", role: "viewer", teammates: ["sales"] }]);
  });

  it("shows the runtime's sentence, removes only after confirming, and announces a change of one's own seat", async () => {
    const heard = vi.fn();
    window.addEventListener(BroadcastEvents.teammatesChanged, heard);
    const bridge = installBridge({
      team_members_list: () => [row({})],
      team_member_remove: () => Promise.reject(said("runtime error: A workspace needs at least one admin. Make someone else an admin first.")),
      team_member_upsert: () => 1,
    });
    render(
      <LocaleProvider>
        <TeamMembersCard tenantId="acme" selfUserId="user_01ANA" desks={desks} />
      </LocaleProvider>,
    );
    await settle();
    fireEvent.click(screen.getByText("Remove"));
    expect(bridge.callsOf("team_member_remove")).toEqual([]);
    fireEvent.click(screen.getByText("Yes, remove"));
    await settle();
    expect(bridge.callsOf("team_member_remove")).toEqual([{ tenantId: "acme", userId: "user_01ANA" }]);
    expect(screen.getByTestId("team-members-error").textContent).toBe(
      "A workspace needs at least one admin. Make someone else an admin first.",
    );
    fireEvent.click(screen.getByLabelText("Norv ana@acme.io"));
    await settle();
    expect(bridge.callsOf("team_member_upsert")).toEqual([{ tenantId: "acme", userId: "user_01ANA", role: "admin", teammates: ["sales"] }]);
    expect(heard).toHaveBeenCalledTimes(1);
    window.removeEventListener(BroadcastEvents.teammatesChanged, heard);
  });
});

describe("Team invitations in Settings", () => {
  it("invites with a role and teammates, says plainly when the invitation was reused, resends and revokes", async () => {
    const bridge = installBridge({
      team_invitations_list: () => [{ id: "invitation_01A", email: "cy@acme.io", expires_at: null, created_at: null, role: "member", teammates: null }],
      team_invitation_create: () => ({ state: "pending", reused: true, expires_at: null }),
      team_invitation_resend: () => ({ id: "invitation_01A", email: "cy@acme.io", expires_at: null, created_at: null, role: "member", teammates: null }),
      team_invitation_revoke: () => null,
    });
    const { container } = render(
      <LocaleProvider>
        <TeamInvitationsCard tenantId="acme" desks={desks} />
      </LocaleProvider>,
    );
    await settle();
    fireEvent.change(container.querySelector('input[type="email"]')!, { target: { value: "cy@acme.io" } });
    fireEvent.change(screen.getByDisplayValue("Member"), { target: { value: "admin" } });
    fireEvent.click(screen.getByLabelText("All of them"));
    fireEvent.click(screen.getByLabelText("Norv"));
    fireEvent.click(screen.getByText("Invite"));
    await settle();
    expect(bridge.callsOf("team_invitation_create")).toEqual([{ tenantId: "acme", email: "cy@acme.io", role: "admin", teammates: ["norv"] }]);
    expect(screen.getByTestId("team-invitation-note").textContent).toContain("already had a pending invitation");
    fireEvent.click(screen.getByText("Resend"));
    fireEvent.click(screen.getByText("Revoke"));
    await settle();
    expect(bridge.callsOf("team_invitation_resend")).toEqual([{ tenantId: "acme", invitationId: "invitation_01A" }]);
    expect(bridge.callsOf("team_invitation_revoke")).toEqual([{ tenantId: "acme", invitationId: "invitation_01A" }]);
  });

  it("lays the invitation's address and role out as labelled fields side by side", async () => {
    installBridge({ team_invitations_list: () => [] });
    render(
      <LocaleProvider>
        <TeamInvitationsCard tenantId="acme" desks={desks} />
      </LocaleProvider>,
    );
    await settle();
    for (const name of ["Email", "Invite as"]) {
      const control = screen.getByLabelText(name);
      // Its own field in the grid, the label above the control rather than run into it.
      expect(control.parentElement?.matches(".form-grid > .field"), name).toBe(true);
      expect(control.closest("label"), name).toBeNull();
    }
  });

  it.each([
    ["en", "Only an admin of this workspace can see and send invitations.", "Invite"],
    ["es", "Solo un administrador de este espacio puede ver y enviar invitaciones.", "Invitar"],
  ] as const)("in %s tells a member who is not an admin so in its own words, the runtime's only folded away", async (language, sentence, invite) => {
    const raw = "runtime error: admin access required to manage invitations";
    window.localStorage.setItem("velmoria.studio.locale-preference", JSON.stringify(language));
    try {
      installBridge({
        team_invitations_list: () => Promise.reject(raw),
        team_invitation_create: () => Promise.reject(raw),
      });
      const { container } = render(
        <LocaleProvider>
          <TeamInvitationsCard tenantId="acme" desks={desks} />
        </LocaleProvider>,
      );
      await settle();
      fireEvent.change(container.querySelector('input[type="email"]')!, { target: { value: "cy@acme.io" } });
      fireEvent.click(screen.getByText(invite));
      await settle();
      const alerts = screen.getAllByRole("alert");
      // The refused list and the refused invitation each say it.
      expect(alerts).toHaveLength(2);
      for (const alert of alerts) {
        expect(alert.querySelector("p")?.textContent).toContain(sentence);
        const folded = alert.querySelector("details");
        expect(folded?.open).toBe(false);
        expect(folded?.querySelector("code")?.textContent).toBe(raw);
        folded?.remove();
        expect(alert.textContent).not.toContain("admin access required");
      }
    } finally {
      cleanup();
      window.localStorage.clear();
    }
  });
});
