import { useEffect, useRef, useState, type RefObject } from "react";
import { inDesktopShell } from "../../bridge";
import { commands, type VoiceAvailability } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { Button } from "../ui";
import { dictationTexts } from "./dictation-texts";
import { spliceAtCursor } from "./splice";

type State =
  | { kind: "checking" }
  | { kind: "hidden" }
  | { kind: "ready"; verdict: VoiceAvailability }
  | { kind: "unavailable"; verdict: VoiceAvailability }
  | { kind: "starting" }
  | { kind: "recording" }
  | { kind: "stopping" };

/** A microphone for a text field: shown only when dictation is available, otherwise the reason's
 *  message. The words heard replace the selection the field had when recording started. */
export function Dictation({
  field,
  value,
  onChange,
}: {
  field: RefObject<HTMLTextAreaElement | HTMLInputElement | null>;
  value: string;
  onChange: (next: string) => void;
}) {
  const t = useTexts(dictationTexts);
  const [state, setState] = useState<State>({ kind: "checking" });
  const [error, setError] = useState<string | null>(null);
  const selection = useRef<{ start: number; end: number }>({ start: value.length, end: value.length });
  const latest = useRef(value);
  latest.current = value;

  const judge = (verdict: VoiceAvailability): State => (verdict.available ? { kind: "ready", verdict } : { kind: "unavailable", verdict });

  useEffect(() => {
    if (!inDesktopShell()) return;
    let live = true;
    // A back end that cannot say whether dictation works offers no microphone at all.
    commands.voiceAvailability().then(
      (verdict) => {
        if (live) setState(judge(verdict));
      },
      () => {
        if (live) setState({ kind: "hidden" });
      },
    );
    return () => {
      live = false;
    };
  }, []);

  if (!inDesktopShell() || state.kind === "hidden") return null;
  if (state.kind === "checking")
    return (
      <p className="muted" aria-busy="true">
        {t.checking}
      </p>
    );
  if (state.kind === "unavailable")
    return (
      <p className="muted" role="note">
        {t.unavailable(state.verdict.reason ?? "platform_unsupported")}
      </p>
    );

  const start = async (verdict: VoiceAvailability) => {
    setError(null);
    const el = field.current;
    const end = latest.current.length;
    selection.current = { start: el?.selectionStart ?? end, end: el?.selectionEnd ?? end };
    setState({ kind: "starting" });
    if (verdict.needs_permission) {
      const fresh = await commands.voiceRequestPermissions();
      if (!fresh.available) {
        setState(judge(fresh));
        return;
      }
    }
    const started = await commands.voiceTranscribeStart();
    if (started.status === "error") {
      setError(started.error);
      setState({ kind: "ready", verdict });
      return;
    }
    setState({ kind: "recording" });
  };

  const stop = async () => {
    setState({ kind: "stopping" });
    const heard = await commands.voiceTranscribeStop();
    const verdict = await commands.voiceAvailability();
    setState(judge(verdict));
    if (heard.status === "error") {
      setError(heard.error);
      return;
    }
    if (heard.data.text === "") return;
    const { start: from, end: to } = selection.current;
    const spliced = spliceAtCursor(latest.current, from, to, heard.data.text);
    onChange(spliced.value);
    // The cursor follows the inserted words once the field shows them.
    requestAnimationFrame(() => field.current?.setSelectionRange(spliced.cursor, spliced.cursor));
  };

  const recording = state.kind === "recording" || state.kind === "stopping";
  return (
    <div className="dictation row">
      {recording ? (
        <Button kind="primary" onClick={() => void stop()} busy={state.kind === "stopping"} aria-pressed="true">
          {t.stop}
        </Button>
      ) : (
        <Button
          onClick={() => state.kind === "ready" && void start(state.verdict)}
          busy={state.kind === "starting"}
          aria-pressed="false"
        >
          {t.dictate}
        </Button>
      )}
      {state.kind === "recording" ? (
        <span className="muted" role="status">
          {t.listening}
        </span>
      ) : null}
      {error ? <span role="alert">{t.failed(error)}</span> : null}
    </div>
  );
}
