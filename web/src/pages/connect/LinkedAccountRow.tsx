import type { MutableRefObject } from "react";
import { Button, TextField, type ConfirmQuestion } from "../../components/ui";
import type { PendingLoginMode } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { machineAccountTruthChanged } from "../../lib/machine-accounts";
import { checkNote, marksTriedFirst, moveTo, shownState } from "./accounts-model";
import { linkedAccountTexts } from "./texts";
import type { Act, LinkedAccountCommands, LinkedAccountView, SignInBegin } from "./linked-account-commands";

/** One account in the rotation: its health and drift notice, a check, signing in again, a new label, its place and its removal. */
export function LinkedAccountRow({
  tenantId,
  idPrefix,
  commands,
  row,
  index,
  ids,
  name,
  probe,
  busy,
  provider,
  installed,
  signingIn,
  dismissed,
  renaming,
  dragFrom,
  act,
  ask,
  reorder,
  reload,
  showRows,
  afterRemove,
  startFlow,
  onRenaming,
  onDismissed,
  onProbed,
  onSignIn,
}: {
  tenantId: string;
  idPrefix: string;
  commands: LinkedAccountCommands;
  row: LinkedAccountView;
  index: number;
  ids: string[];
  name: string;
  probe: string | undefined;
  busy: boolean;
  provider: "claude" | "codex";
  installed: boolean | null;
  signingIn: boolean;
  dismissed: boolean;
  renaming: { id: string; label: string } | null;
  dragFrom: MutableRefObject<number | null>;
  act: Act;
  ask: (question: ConfirmQuestion) => Promise<boolean>;
  reorder: (ids: string[]) => void;
  reload: () => void;
  showRows: (next: LinkedAccountView[]) => void;
  afterRemove: (next: LinkedAccountView[]) => void;
  startFlow: (mode: PendingLoginMode, begin: SignInBegin) => void;
  onRenaming: (renaming: { id: string; label: string } | null) => void;
  onDismissed: () => void;
  onProbed: (status: string) => void;
  onSignIn: () => void;
}) {
  const t = useTexts(linkedAccountTexts);
  const c = useTexts(common);
  const note = checkNote(probe, row.status);
  const state = shownState(provider, row.status, installed);
  return (
    <li
      className="list-row"
      draggable={!busy}
      data-account-id={row.id}
      onDragStart={(e) => {
        dragFrom.current = index;
        e.dataTransfer.effectAllowed = "move";
        e.dataTransfer.setData("text/plain", row.id);
      }}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        const from = dragFrom.current;
        dragFrom.current = null;
        if (from !== null && from !== index) reorder(moveTo(ids, from, index));
      }}
      onDragEnd={() => (dragFrom.current = null)}
    >
      <div className="stack">
        <span>
          <strong>{name}</strong>{" "}
          {/* A login the program holds without naming its e-mail is no fault: only an account
              that is not signed in says its e-mail is not known. */}
          {row.email ? <span className="muted">{row.email}</span> : !row.is_ambient && row.status !== "linked" && <span className="muted">{t.emailUnknown}</span>}{" "}
          <span className={`badge badge-${state}`}>{t.status(state)}</span>{" "}
          {marksTriedFirst(row.is_default, ids.length) && <span className="badge">{t.defaultMark}</span>}
        </span>
        {row.drift_notice && !dismissed && (
          <div className="banner banner-warning" role="status">
            <span className="banner-text">{row.drift_notice}</span>
            <Button
              kind="ghost"
              disabled={busy}
              onClick={() =>
                void act(
                  () => commands.acknowledgeDrift(tenantId, row.id),
                  () => {
                    onDismissed();
                    machineAccountTruthChanged();
                  },
                )
              }
            >
              {t.dismiss}
            </Button>
          </div>
        )}
        {note && <span role="status">{t.checkNote(note)}</span>}
        {renaming?.id === row.id && commands.relabel && (
          <form
            className="row"
            onSubmit={(e) => {
              e.preventDefault();
              const relabel = commands.relabel;
              if (!relabel) return;
              void act(
                () => relabel(tenantId, row.id, renaming.label.trim()),
                (next) => {
                  onRenaming(null);
                  showRows(next);
                },
              );
            }}
          >
            <TextField
              id={`${idPrefix}-relabel-${index}`}
              label={t.relabelField}
              value={renaming.label}
              onChange={(e) => onRenaming({ id: row.id, label: e.target.value })}
            />
            <Button type="submit" busy={busy} disabled={!renaming.label.trim()}>
              {t.saveLabel}
            </Button>
            <Button kind="ghost" onClick={() => onRenaming(null)}>
              {c.cancel}
            </Button>
          </form>
        )}
      </div>
      <span className="row">
        <Button
          disabled={busy}
          onClick={() =>
            void act(
              () => commands.refresh(tenantId, row.id),
              (probed) => {
                onProbed(probed.status);
                // The probe may have changed the recorded health behind the badge.
                reload();
              },
            )
          }
        >
          {t.check}
        </Button>
        {/* Signing in again runs the program: offered only where it is installed. */}
        {commands.reauthBegin && installed === true && (
          <Button
            disabled={busy || signingIn}
            onClick={() => {
              const reauth = commands.reauthBegin;
              if (reauth) void act(() => reauth(tenantId, row.id), (begin) => startFlow("reauth", begin));
            }}
          >
            {t.signInAgain}
          </Button>
        )}
        {/* Without a sign-in of its own for the row, this computer's own login that needs one
            is signed in by linking an account. */}
        {!commands.reauthBegin && row.is_ambient && state === "needs_sign_in" && installed === true && (
          <Button kind="primary" disabled={busy || signingIn} onClick={onSignIn}>
            {t.signIn}
          </Button>
        )}
        {commands.relabel && !row.is_ambient && (
          <Button disabled={busy} onClick={() => onRenaming({ id: row.id, label: row.label })}>
            {t.relabel}
          </Button>
        )}
        <Button disabled={busy || index === 0} aria-label={t.moveUp(name)} onClick={() => reorder(moveTo(ids, index, index - 1))}>
          ↑
        </Button>
        <Button
          disabled={busy || index === ids.length - 1}
          aria-label={t.moveDown(name)}
          onClick={() => reorder(moveTo(ids, index, index + 1))}
        >
          ↓
        </Button>
        {!row.is_ambient && (
          <Button
            kind="ghost"
            disabled={busy}
            onClick={() =>
              void ask({ title: t.removeConfirm(name), action: t.remove }).then((yes) => {
                if (yes) void act(() => commands.remove(tenantId, row.id), afterRemove);
              })
            }
          >
            {t.remove}
          </Button>
        )}
      </span>
    </li>
  );
}
