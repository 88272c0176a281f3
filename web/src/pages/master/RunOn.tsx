import { Card, Skeleton } from "../../components/ui";
import { commands, type Result } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { common } from "../../i18n/common";
import { MemberKeys, WorkspaceKeys } from "../connect/ApiKeys";
import { marksTriedFirst, shownState } from "../connect/accounts-model";
import type { LinkedAccountView } from "../connect/linked-account-commands";
import { linkedAccountTexts } from "../connect/texts";
import type { WorkspaceRef } from "../connect/workspaces";
import { EngineSetting } from "../settings/Agents";
import { runOnTexts } from "./run-on-texts";

/** One program's linked accounts as a short list, in the order runs try them. */
function AccountsList({
  program,
  provider,
  list,
}: {
  program: string;
  provider: "claude" | "codex";
  list: () => Promise<Result<LinkedAccountView[], string>>;
}) {
  const t = useTexts(runOnTexts);
  const a = useTexts(linkedAccountTexts);
  const c = useTexts(common);
  const load = useLoad(list, []);
  return (
    <div className="stack" data-testid={`run-on-${program.toLowerCase().replace(/\s+/g, "-")}`}>
      <h4>{t.accountsTitle(program)}</h4>
      {load.state === "loading" ? (
        <Skeleton lines={1} label={c.loading} />
      ) : load.state === "preview" ? (
        <p className="muted">{c.availableInDesktopApp}</p>
      ) : load.state === "error" ? (
        <p className="muted">{t.accountsFailed(program)}</p>
      ) : load.data.length === 0 ? (
        <p className="muted">{t.accountsNone(program)}</p>
      ) : (
        <ol className="plain-list">
          {load.data.map((row) => (
            <li key={row.id}>
              <strong>{row.is_ambient ? a.ambient : row.label}</strong> {/* As on Connect: only an account that is not signed in says its e-mail is not known. */}
              {row.email ? <span className="muted">{row.email}</span> : !row.is_ambient && row.status !== "linked" && <span className="muted">{a.emailUnknown}</span>}{" "}
              {/* The same one state as on Connect; a check is made there. */}
              <span className={`badge badge-${row.status}`}>{a.status(shownState(provider, row.status, null))}</span> {marksTriedFirst(row.is_default, load.data.length) && <span className="badge">{a.defaultMark}</span>}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

/** The member's run accounts: own programs, linked accounts and AI keys with where each may be used. */
export function RunOn({ tenantId, workspaces }: { tenantId: string | null; workspaces: WorkspaceRef[] }) {
  const t = useTexts(runOnTexts);
  return (
    <section id="master-run-on">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        <div className="card-part">
          <h3>{t.engineTitle}</h3>
          <EngineSetting />
        </div>
        {tenantId === null ? (
          <p className="muted">{t.noWorkspace}</p>
        ) : (
          <div key={tenantId}>
            <div className="card-part">
              <AccountsList program="Claude Code" provider="claude" list={() => commands.claudeAccountsList(tenantId)} />
              <AccountsList program="Codex" provider="codex" list={() => commands.codexAccountsList(tenantId)} />
              <p>
                <a href="/connect/">{t.manage}</a>
              </p>
            </div>
            <div className="card-part">
              <h3>{t.keysTitle}</h3>
              <p className="muted">{t.forWorkspace(workspaces.find((w) => w.id === tenantId)?.name ?? "")}</p>
              <WorkspaceKeys tenantId={tenantId} idPrefix="master-run-on" />
              <MemberKeys tenantId={tenantId} workspaces={workspaces} />
            </div>
          </div>
        )}
      </Card>
    </section>
  );
}
