import { useState } from "react";
import { KeyRound } from "lucide-react";
import { Badge, Button, buttonClass, Card, ListRow } from "../../components/ui";
import { commands, type ClaudeAccountView, type CliAccountView } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { machineAccountTruthChanged, useMachineAccountLoad } from "../../lib/machine-accounts";
import { checkNote, marksTriedFirst, shownState } from "../connect/accounts-model";
import { linkedAccountTexts } from "../connect/texts";
import { accountsStripTexts } from "./accounts-strip-texts";

type Provider = "claude" | "codex";

export interface StripAccount {
  provider: Provider;
  account: ClaudeAccountView | CliAccountView;
}

export interface StripState {
  accounts: StripAccount[];
  /** False when both lists failed to read. */
  readable: boolean;
  plane: "signed_in" | "needs_sign_in" | "scope_denied" | null;
  claudeInstalled: boolean | null;
  codexInstalled: boolean | null;
}

/** Every read of the strip at once; a read that fails leaves its part out rather than failing all. */
export async function readStrip(tenantId: string): Promise<StripState> {
  const [claude, codex, plane, snapshot, codexCli] = await Promise.all([
    commands.claudeAccountsList(tenantId),
    commands.codexAccountsList(tenantId),
    commands.machineSubscriptionPlaneStatus(tenantId),
    commands.machineAccountCliSnapshot(tenantId),
    commands.codexCliStatus(),
  ]);
  const accounts: StripAccount[] = [
    ...(claude.status === "ok" ? claude.data.map((account) => ({ provider: "claude" as const, account })) : []),
    ...(codex.status === "ok" ? codex.data.map((account) => ({ provider: "codex" as const, account })) : []),
  ];
  return {
    accounts,
    readable: claude.status === "ok" || codex.status === "ok",
    plane: plane.status === "ok" ? plane.data : null,
    claudeInstalled: snapshot.status === "ok" ? snapshot.data.claude_cli.installed : null,
    codexInstalled: codexCli.status === "ok" ? codexCli.data.installed : null,
  };
}

const PROGRAM: Record<Provider, string> = { claude: "Claude Code", codex: "Codex" };

function AccountChip({
  tenantId,
  entry,
  installed,
  ofProvider,
}: {
  tenantId: string;
  entry: StripAccount;
  installed: boolean | null;
  /** How many accounts of this row's provider the strip lists. */
  ofProvider: number;
}) {
  const a = useTexts(linkedAccountTexts);
  const s = useTexts(accountsStripTexts);
  const [checking, setChecking] = useState(false);
  const [checked, setChecked] = useState<string | null>(null);
  const { account, provider } = entry;
  const note = checkNote(checked ?? undefined, account.status);
  const state = shownState(provider, account.status, installed);
  const check = async () => {
    setChecking(true);
    const answer =
      provider === "claude"
        ? await commands.claudeAccountsRefresh(tenantId, account.id)
        : await commands.codexAccountsRefresh(tenantId, account.id);
    setChecking(false);
    setChecked(answer.status === "ok" ? answer.data.status : "unverified");
    // The check records the account's health anew.
    if (answer.status === "ok") machineAccountTruthChanged();
  };
  const name = account.is_ambient ? a.ambient : account.label || account.email || a.emailUnknown;
  const email = account.email && account.label && !account.is_ambient ? account.email : null;
  return (
    <ListRow
      data-testid={`linked-${provider}-${account.id}`}
      lead={<KeyRound size={18} aria-hidden="true" />}
      leadTone={state === "linked" ? "success" : state === "needs_sign_in" ? "warning" : undefined}
      title={
        <>
          {provider === "claude" ? "Claude" : "Codex"} · {name}
        </>
      }
      detail={
        <>
          {email ? `${email} · ` : ""}
          {a.status(state)}
          {note && (
            <>
              {" · "}
              <span role="status">{a.checkNote(note)}</span>
            </>
          )}
        </>
      }
      trail={
        <>
          {marksTriedFirst(account.is_default, ofProvider) && <Badge>{a.defaultMark}</Badge>}
          <Button kind="ghost" size="sm" busy={checking} onClick={() => void check()}>
            {checking ? s.checking : state === "not_checked" ? a.check : a.checkAgain}
          </Button>
          {/* A sign-in runs the program, on Connect where its sign-in is followed. */}
          {state === "needs_sign_in" && installed === true && (
            <a className={buttonClass("primary", "sm")} href={`/connect/#connect-${provider}-accounts`}>
              {a.signIn}
            </a>
          )}
        </>
      }
    />
  );
}

/** The member's linked Claude and Codex accounts on Home, with whether this workspace can use them. */
export function LinkedAccountsStrip({ tenantId, personal = false }: { tenantId: string; personal?: boolean }) {
  const s = useTexts(accountsStripTexts);
  const load = useMachineAccountLoad(async () => ({ status: "ok" as const, data: await readStrip(tenantId) }), [tenantId]);
  if (load.state !== "ok") return null;
  const state = load.data;
  const missing = (["claude", "codex"] as const).filter(
    (p) => (p === "claude" ? state.claudeInstalled : state.codexInstalled) === false && state.accounts.some((e) => e.provider === p),
  );
  return (
    <Card title={s.title} className="accounts-strip">
      <div className="stack" data-testid="linked-accounts">
        {!state.readable ? (
          <p className="muted">{s.unreadable}</p>
        ) : state.accounts.length === 0 ? (
          <p className="muted">{s.none}</p>
        ) : (
          <ul className="list">
            {state.accounts.map((entry) => (
              <AccountChip
                key={`${entry.provider}-${entry.account.id}`}
                tenantId={tenantId}
                entry={entry}
                installed={entry.provider === "claude" ? state.claudeInstalled : state.codexInstalled}
                ofProvider={state.accounts.filter((e) => e.provider === entry.provider).length}
              />
            ))}
          </ul>
        )}
        {/* A private workspace was never signed in on its own here: nothing has ended, so no sign-in is offered. */}
        {state.accounts.length > 0 && state.plane === "needs_sign_in" && personal && <p className="muted">{s.planePrivate}</p>}
        {state.accounts.length > 0 && state.plane === "needs_sign_in" && !personal && (
          <p role="status">
            {s.planeNeedsSignIn} <a href="/onboarding/sign-in/">{s.signIn}</a>
          </p>
        )}
        {state.accounts.length > 0 && state.plane === "scope_denied" && <p className="muted">{s.planeDenied}</p>}
        {missing.map((p) => (
          <p key={p} className="muted">
            {s.programMissing(PROGRAM[p])}
          </p>
        ))}
        <a href="/connect/">{s.manage}</a>
      </div>
    </Card>
  );
}
