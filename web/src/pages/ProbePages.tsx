import { useState } from "react";
import { Banner, Button, Card, ErrorMessage, PageFrame, Skeleton, TextField } from "../components/ui";
import { commands } from "../generated/commands";
import { common } from "../i18n/common";
import { backend, type RouterInvokeResponse } from "../lib/backend";
import { errorText } from "../lib/ipc";
import { useRouter } from "../routing/router";
import { defineTexts, useTexts } from "../i18n/locale";
import { pageTexts } from "./page-texts";

// The probe and primitives pages' own words.
export const probeTexts = defineTexts(
  {
    readPath: "Path of a file to read",
    detectPrograms: "Programs found",
    routerCall: "A call through the router",
    primary: "Primary",
    secondary: "Secondary",
    ghost: "Quiet",
    danger: "Danger",
    banner: "Notice",
    bannerText: "The text of a notice.",
    card: "Card",
    failedRead: "A failed read says what happened.",
    field: "Field",
    fieldHint: "A hint under the field.",
  },
  {
    readPath: "Ruta de un archivo para leer",
    detectPrograms: "Programas encontrados",
    routerCall: "Una llamada a través del router",
    primary: "Principal",
    secondary: "Secundario",
    ghost: "Discreto",
    danger: "Peligro",
    banner: "Aviso",
    bannerText: "El texto de un aviso.",
    card: "Tarjeta",
    failedRead: "Una lectura fallida dice qué pasó.",
    field: "Campo",
    fieldHint: "Una pista bajo el campo.",
  },
);

type Outcome = { ok: true; text: string } | { ok: false; text: string } | null;

function useProbe() {
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const run = async (probe: () => Promise<{ status: "ok"; data: unknown } | { status: "error"; error: unknown }>) => {
    setBusy(true);
    try {
      const answer = await probe();
      setOutcome(
        answer.status === "ok" ? { ok: true, text: JSON.stringify(answer.data, null, 2) } : { ok: false, text: errorText(answer.error) },
      );
    } catch (e) {
      setOutcome({ ok: false, text: errorText(e) });
    } finally {
      setBusy(false);
    }
  };
  return { busy, outcome, run };
}

function OutcomeView({ outcome }: { outcome: Outcome }) {
  if (!outcome) return null;
  return outcome.ok ? <pre className="probe-output">{outcome.text}</pre> : <p className="field-error">{outcome.text}</p>;
}

function IpcProbe() {
  const p = useTexts(pageTexts);
  const q = useTexts(probeTexts);
  const [path, setPath] = useState("");
  const { busy, outcome, run } = useProbe();
  return (
    <PageFrame title={p.probeIpc}>
      <form
        className="stack"
        onSubmit={(e) => {
          e.preventDefault();
          void run(() => commands.readFile(path));
        }}
      >
        <TextField id="probe-path" label={q.readPath} value={path} onChange={(e) => setPath(e.target.value)} />
        <Button kind="primary" type="submit" busy={busy}>
          {p.run}
        </Button>
      </form>
      <OutcomeView outcome={outcome} />
    </PageFrame>
  );
}

export const PRESET_CATEGORIES = ["cheap-and-fast", "judgment", "strategy", "code", "vision", "image", "privacy"] as const;

function RouterProbe() {
  const p = useTexts(pageTexts);
  const q = useTexts(probeTexts);
  const c = useTexts(common);
  const detect = useProbe();
  const [category, setCategory] = useState<string>(PRESET_CATEGORIES[0]);
  const [prompt, setPrompt] = useState("");
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<RouterInvokeResponse | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const invoke = async () => {
    setBusy(true);
    setAnswer(null);
    setFailure(null);
    try {
      const result = await backend.routerInvoke({ category, system: "", user: prompt });
      if (result.status === "ok") setAnswer(result.data);
      else setFailure(result.error);
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <PageFrame title={p.probeRouter}>
      <div className="stack">
        <Card title={q.detectPrograms}>
          <Button kind="primary" busy={detect.busy} onClick={() => void detect.run(() => commands.detectClis())}>
            {p.run}
          </Button>
          <OutcomeView outcome={detect.outcome} />
        </Card>
        <Card title={q.routerCall}>
          <form
            className="stack"
            onSubmit={(e) => {
              e.preventDefault();
              void invoke();
            }}
          >
            <div className="field">
              <label htmlFor="probe-category">{p.probeCategory}</label>
              <select id="probe-category" value={category} onChange={(e) => setCategory(e.target.value)}>
                {PRESET_CATEGORIES.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </div>
            <TextField id="probe-prompt" label={p.probePrompt} value={prompt} onChange={(e) => setPrompt(e.target.value)} />
            <Button kind="primary" type="submit" busy={busy} disabled={!prompt.trim()}>
              {p.run}
            </Button>
          </form>
          {answer && <pre className="probe-output">{JSON.stringify(answer, null, 2)}</pre>}
          {failure && <ErrorMessage text={failure} onRetry={() => void invoke()} retryLabel={c.tryAgain} />}
        </Card>
      </div>
    </PageFrame>
  );
}

const ICONS: Record<string, string> = {
  home: "M3 11 12 4l9 7v9h-6v-6H9v6H3z",
  brain: "M8 4a4 4 0 0 0-4 4v1a3 3 0 0 0 0 6v1a4 4 0 0 0 8 0V4zm8 0a4 4 0 0 1 4 4v1a3 3 0 0 1 0 6v1a4 4 0 0 1-8 0",
  connect: "M7 12h10M12 7l5 5-5 5M3 4v16",
  lock: "M6 11V8a6 6 0 0 1 12 0v3M5 11h14v10H5z",
  settings: "M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM3 12h2m14 0h2M12 3v2m0 14v2",
  search: "M10 4a6 6 0 1 0 0 12 6 6 0 0 0 0-12zm10 16-5.5-5.5",
};

export function Icon({ name, label }: { name: keyof typeof ICONS | string; label?: string }) {
  return (
    <svg className="icon" viewBox="0 0 24 24" width="20" height="20" role={label ? "img" : undefined} aria-label={label} aria-hidden={label ? undefined : true}>
      <path d={ICONS[name] ?? ""} fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function IconsProbe() {
  const p = useTexts(pageTexts);
  return (
    <PageFrame title={p.probeIcons}>
      <ul className="icon-grid">
        {Object.keys(ICONS).map((name) => (
          <li key={name}>
            <Icon name={name} />
            <span>{name}</span>
          </li>
        ))}
      </ul>
    </PageFrame>
  );
}

function Primitives() {
  const p = useTexts(pageTexts);
  const q = useTexts(probeTexts);
  const c = useTexts(common);
  return (
    <PageFrame title={p.primitives}>
      <div className="stack">
        <div className="row">
          <Button kind="primary">{q.primary}</Button>
          <Button>{q.secondary}</Button>
          <Button kind="ghost">{q.ghost}</Button>
          <Button kind="danger">{q.danger}</Button>
          <Button kind="primary" busy>
            {c.saving}
          </Button>
        </div>
        <Banner title={q.banner}>{q.bannerText}</Banner>
        <Card title={q.card}>
          <Skeleton lines={3} />
        </Card>
        <ErrorMessage text={q.failedRead} onRetry={() => {}} retryLabel={c.tryAgain} />
        <TextField id="primitive-field" label={q.field} hint={q.fieldHint} />
      </div>
    </PageFrame>
  );
}

export default function ProbePages() {
  const { location } = useRouter();
  const page =
    location.pathname === "/spikes/ipc-probe" ? (
      <IpcProbe />
    ) : location.pathname === "/spikes/router-probe" ? (
      <RouterProbe />
    ) : location.pathname === "/spikes/icons" ? (
      <IconsProbe />
    ) : (
      <Primitives />
    );
  return (
    <main className="bare-page" data-velmoria-painted="">
      {page}
    </main>
  );
}
