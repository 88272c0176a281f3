import { useState } from "react";
import { Button, ErrorMessage } from "../../components/ui";
import type { Result } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { whileBusy } from "../../lib/settled";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { grantsAfterToggle, isGranted, isStaleRevision, type AccountGrantView } from "./accounts-model";
import { linkedAccountTexts } from "./texts";
import type { WorkspaceRef } from "./workspaces";

export interface GrantCommands {
  list: (tenantId: string) => Promise<Result<AccountGrantView[], string>>;
  replace: (tenantId: string, accountId: string, workspaceIds: string[], expectedRevision: number) => Promise<Result<AccountGrantView[], string>>;
  restore: (tenantId: string, accountId: string, expectedRevision: number) => Promise<Result<AccountGrantView[], string>>;
}

/** The account-by-workspace matrix of one provider's linked accounts. */
export function AccountGrantMatrix({
  tenantId,
  workspaces,
  commands,
  reloadKey,
  idPrefix,
  nameOf,
}: {
  tenantId: string;
  workspaces: WorkspaceRef[];
  commands: GrantCommands;
  reloadKey: number;
  idPrefix: string;
  /** How the accounts list names a row (this computer's own login has its own words). */
  nameOf: (row: { id: string; label: string }) => string;
}) {
  const t = useTexts(linkedAccountTexts);
  const c = useTexts(common);
  const [attempt, setAttempt] = useState(0);
  const load = useLoad(() => commands.list(tenantId), [tenantId, reloadKey, attempt]);
  const [saved, setSaved] = useState<{ rows: AccountGrantView[]; basis: AccountGrantView[] | null } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reloaded, setReloaded] = useState(false);
  const allIds = workspaces.map((w) => w.id);

  const apply = async (change: () => Promise<Result<AccountGrantView[], string>>) => {
    setError(null);
    setReloaded(false);
    await whileBusy(setBusy, setError, async () => {
      const answer = await change();
      if (answer.status === "ok") setSaved({ rows: answer.data, basis: load.state === "ok" ? load.data : null });
      else if (isStaleRevision(answer.error)) {
        // Someone else changed the grants since this read: show theirs, never overwrite them.
        setSaved(null);
        setReloaded(true);
        setAttempt((n) => n + 1);
      } else setError(answer.error);
    });
  };

  return (
    <div className="stack grant-matrix" id={`${idPrefix}-grants`}>
      <h3>{t.grantsTitle}</h3>
      <p className="muted">{t.grantsBody}</p>
      {reloaded && <p role="status">{t.grantsReloaded}</p>}
      <LoadView load={load}>
        {(loaded) => {
          // A newer read replaces what an earlier change answered.
          const rows = saved && saved.basis === loaded ? saved.rows : loaded;
          return (
            // Many workspaces make a wide table: it scrolls inside its card instead of running past it.
            <div className="table-wrap">
              <table className="matrix">
                <thead>
                  <tr>
                    <th scope="col">{t.account}</th>
                    {workspaces.map((w) => (
                      <th scope="col" key={w.id}>
                        {w.name}
                      </th>
                    ))}
                    <th scope="col" />
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => {
                    const label = nameOf(row);
                    const name = row.email ? `${label} (${row.email})` : label;
                    return (
                      <tr key={row.id}>
                        <th scope="row">{name}</th>
                        {workspaces.map((w) => (
                          <td key={w.id}>
                            <input
                              type="checkbox"
                              aria-label={t.grantFor(label, w.name)}
                              checked={isGranted(row, w.id)}
                              disabled={busy}
                              onChange={() =>
                                void apply(() => commands.replace(tenantId, row.id, grantsAfterToggle(row, w.id, allIds), row.grant_revision))
                              }
                            />
                          </td>
                        ))}
                        <td>
                          {row.unrestricted ? (
                            <span className="muted">{t.allWorkspacesDone}</span>
                          ) : (
                            <span className="row">
                              <span className="badge">{t.narrowed}</span>
                              <Button disabled={busy} onClick={() => void apply(() => commands.restore(tenantId, row.id, row.grant_revision))}>
                                {t.allWorkspaces}
                              </Button>
                            </span>
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
          );
        }}
      </LoadView>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </div>
  );
}
