import { useEffect, useState, type FormEvent } from "react";
import { Button, useConfirm } from "../../components/ui";
import { commands } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { errorText, type Result } from "../../lib/ipc";
import type { Scope } from "../../shell/scope-model";
import { CurrentPasswordField } from "./CurrentPasswordField";
import { disableProblem, type DisableProblem } from "./personal-failures";
import { personalDisableTexts } from "./recovery-texts";

type Texts = (typeof personalDisableTexts)["en"];

/**
 * The company workspace a personal one belongs to: the one whose personal status names it. Asked of
 * each company the member has, since the first one listed need not be its parent.
 */
export async function personalParent(scopes: Scope[], childId: string): Promise<Scope | null> {
  const companies = scopes.filter((s) => s.type === "company" && s.provisioned);
  const answers = await Promise.all(
    companies.map((c) =>
      commands
        .tenantPersonalStatus(c.id)
        .then((r) => (r.status === "ok" && r.data.personal_scope_id === childId ? c : null))
        .catch(() => null),
    ),
  );
  return answers.find((c) => c !== null) ?? null;
}

/** `personalParent` as it settles; null until then, and when none is found. */
export function usePersonalParent(scopes: Scope[], childId: string | null): Scope | null {
  const [parent, setParent] = useState<Scope | null>(null);
  const key = scopes.map((s) => s.id).join(",");
  useEffect(() => {
    let live = true;
    setParent(null);
    if (childId) void personalParent(scopes, childId).then((found) => live && setParent(found));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, childId]);
  return parent;
}

function problemText(t: Texts, problem: Exclude<DisableProblem, "noCachedPassword">): string {
  return { wrongPassword: t.wrongPassword, alreadyOff: t.alreadyOff, signedOut: t.signedOut, other: t.other }[problem];
}

/**
 * Turns the member's personal workspace off, after a confirmation: with the password this computer
 * holds, or, when it holds none, with the password typed here. `parentTenantId` is the company
 * workspace the personal one belongs to, whose route and bearer the runtime expects.
 */
export function PersonalDisable({ parentTenantId, name, onDisabled }: { parentTenantId: string; name: string; onDisabled: (notice: string) => void }) {
  const t = useTexts(personalDisableTexts);
  const [asking, setAsking] = useState(false);
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const confirm = useConfirm();

  const run = async (call: () => Promise<Result<null, string>>, typed: boolean) => {
    setBusy(true);
    setProblem(null);
    let error: string | null = null;
    try {
      const answer = await call();
      if (answer.status === "error") error = answer.error;
    } catch (e) {
      error = errorText(e);
    }
    setBusy(false);
    if (error === null) {
      setPassword("");
      setAsking(false);
      onDisabled(t.done(name));
      return;
    }
    const kind = disableProblem(error);
    if (kind === "noCachedPassword" && !typed) setAsking(true);
    else if (kind === "alreadyOff") onDisabled(t.alreadyOff);
    else setProblem(problemText(t, kind === "noCachedPassword" ? "other" : kind));
  };

  const turnOff = async () => {
    if (!(await confirm.ask({ title: t.confirm(name), action: t.turnOff }))) return;
    void run(() => commands.tenantPersonalDisableWithCached(parentTenantId), false);
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!password.trim()) {
      setProblem(t.blank);
      return;
    }
    void run(() => commands.tenantPersonalDisable(parentTenantId, password), true);
  };

  if (!asking)
    return (
      <span className="stack">
        <Button kind="ghost" busy={busy} onClick={() => void turnOff()}>
          {t.turnOff}
        </Button>
        {confirm.dialog}
        {problem && (
          <span className="field-error" role="alert">
            {problem}
          </span>
        )}
      </span>
    );
  return (
    <form className="stack" onSubmit={submit} aria-label={t.turnOff}>
      <p>{t.askPassword}</p>
      <CurrentPasswordField
        id="settings-personal-disable-password"
        label={t.password}
        value={password}
        problem={problem}
        onChange={setPassword}
        onEdited={() => setProblem(null)}
      />
      <div className="row">
        <Button kind="danger" type="submit" busy={busy}>
          {t.submit}
        </Button>
        <Button
          kind="ghost"
          disabled={busy}
          onClick={() => {
            setAsking(false);
            setPassword("");
            setProblem(null);
          }}
        >
          {t.cancel}
        </Button>
      </div>
    </form>
  );
}
