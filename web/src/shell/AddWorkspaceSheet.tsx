import { useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { LogoFields, readAsDataUrl } from "../components/LogoFields";
import { Button, Dialog } from "../components/ui";
import { common } from "../i18n/common";
import { useTexts } from "../i18n/locale";
import { track } from "../lib/analytics";
import { backend } from "../lib/backend";
import { errorText } from "../lib/ipc";
import { SessionKeys, writeRaw } from "../lib/storage";
import { useRouter } from "../routing/router";
import { frameTexts } from "./frame-texts";
import { useOverlays } from "./overlays";
import { useScope } from "./scope";
import { FailureText } from "../components/FailureText";

export const WORKSPACE_NAME_MAX = 40;

export type MintFailure = "transient" | "unavailable" | "conflict";

/** Sorts a failed creation by its text: may a retry reuse the same idempotency key? */
export function classifyMintFailure(text: string): MintFailure {
  const lower = text.toLowerCase();
  if (lower.includes("409") || lower.includes("idempotency") || lower.includes("conflict")) return "conflict";
  if (lower.includes("personal_self_serve_disabled") || lower.includes("403") || lower.includes("forbidden") || lower.includes("disabled"))
    return "unavailable";
  return "transient";
}

type Shape = "company" | "personal" | "practice";

function newKey(): string {
  return globalThis.crypto?.randomUUID?.() ?? `mint-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

/** The sheet that mints another workspace for the member. */
export function AddWorkspaceSheet() {
  const t = useTexts(frameTexts);
  const c = useTexts(common);
  const { addWorkspaceOpen, setAddWorkspaceOpen } = useOverlays();
  const { scopes, current, refreshScopes, setCurrent } = useScope();
  const { navigate } = useRouter();
  const [name, setName] = useState("");
  const [shape, setShape] = useState<Shape>("company");
  const [logo, setLogo] = useState<string | null>(null);
  const [darkLogo, setDarkLogo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Kept across retries while the outcome of the last attempt is uncertain.
  const key = useRef<string | null>(null);
  const first = useRef<HTMLInputElement>(null);

  if (!addWorkspaceOpen) return null;

  const source =
    current && current.provisioned && current.type !== "master"
      ? current.id
      : scopes.find((s) => s.provisioned && s.type !== "master")?.id ?? null;

  const pick = (set: (v: string | null) => void) => async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    set(file ? await readAsDataUrl(file).catch(() => null) : null);
  };

  const close = () => {
    setAddWorkspaceOpen(false);
    setError(null);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (!trimmed || busy) return;
    if (!source) {
      setError(t.addNeedsSource);
      return;
    }
    key.current ??= newKey();
    setBusy(true);
    setError(null);
    track("add_workspace_submitted", { shape });
    try {
      const answer = await backend.tenantWorkspaceMint({
        tenantId: source,
        name: trimmed,
        purpose: shape === "practice" ? "writing" : shape === "personal" ? "personal" : null,
        logoDataUrl: logo,
        darkLogoDataUrl: darkLogo,
        idempotencyKey: key.current,
      });
      if (answer.status === "error") throw answer.error;
      key.current = null;
      track("add_workspace_created", { shape });
      await refreshScopes();
      writeRaw(SessionKeys.arrivedScope, answer.data.tenant_id, "session");
      await setCurrent(answer.data.tenant_id);
      setName("");
      setLogo(null);
      setDarkLogo(null);
      close();
      navigate("/");
    } catch (failure) {
      const kind = classifyMintFailure(errorText(failure));
      if (kind !== "transient") key.current = null;
      track("add_workspace_failed", { kind });
      setError(kind === "transient" ? t.addTransient : kind === "unavailable" ? t.addUnavailable : t.addConflict);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && close()}
      title={t.addTitle}
      closeLabel={c.close}
      // The name comes first, not the corner's close button.
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        first.current?.focus();
      }}
    >
      <form className="stack" onSubmit={(e) => void submit(e)}>
        <div className="field">
          <label htmlFor="add-name">{t.addName}</label>
          <input
            id="add-name"
            ref={first}
            maxLength={WORKSPACE_NAME_MAX}
            value={name}
            onChange={(e) => setName(e.target.value.slice(0, WORKSPACE_NAME_MAX))}
          />
          <p className="field-hint">{t.addCounter(name.length, WORKSPACE_NAME_MAX)}</p>
        </div>
        <fieldset className="field">
          <legend>{t.addShape}</legend>
          {(
            [
              ["company", t.shapeCompany],
              ["personal", t.shapePersonal],
              ["practice", t.shapePractice],
            ] as const
          ).map(([value, label]) => (
            <label key={value} className="choice">
              <input type="radio" name="shape" value={value} checked={shape === value} onChange={() => setShape(value)} /> {label}
            </label>
          ))}
        </fieldset>
        <LogoFields
          id="add-logo"
          lightLabel={t.addLogoLight}
          darkLabel={t.addLogoDark}
          onLight={(e) => void pick(setLogo)(e)}
          onDark={(e) => void pick(setDarkLogo)(e)}
        />
        {error && (
          <p className="field-error" role="alert">
            <FailureText text={error} />
          </p>
        )}
        <div className="row-end">
          <Button kind="quiet" onClick={close}>
            {c.cancel}
          </Button>
          <Button kind="primary" type="submit" busy={busy} disabled={!name.trim()}>
            {busy ? t.creating : t.create}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
