import { useState } from "react";
import { Button } from "../../components/ui";
import type { AgentStep } from "./steps";
import { useTexts } from "../../i18n/locale";
import { RunWaiting } from "./RunWaiting";
import { agentDeskTexts } from "./texts";

/** A running run's controls: what it waits for, a word to steer it, and stop. */
export function LiveControls({
  steps,
  openCards,
  onSteer,
  onStop,
  stopping,
  stopNote,
}: {
  steps: AgentStep[];
  openCards: number;
  /** Sends a word to the run; answers whether the run took it. */
  onSteer: (words: string) => Promise<boolean>;
  onStop: () => void;
  stopping: boolean;
  stopNote: string | null;
}) {
  const t = useTexts(agentDeskTexts);
  const [steer, setSteer] = useState("");
  const [steerNote, setSteerNote] = useState<string | null>(null);
  const send = async () => {
    if (steer.trim() === "") return;
    if (await onSteer(steer)) {
      setSteer("");
      setSteerNote(t.steerSent);
    } else setSteerNote(t.steerMissed);
  };
  return (
    <div className="stack agent-live">
      <p className="muted" aria-busy="true">
        {t.running}
      </p>
      <RunWaiting steps={steps} openCards={openCards} />
      <div className="row">
        <label>
          {t.steer}
          <input value={steer} onChange={(e) => setSteer(e.target.value)} />
        </label>
        <Button disabled={steer.trim() === ""} onClick={() => void send()}>
          {t.steerSend}
        </Button>
        <Button kind="danger" busy={stopping} onClick={onStop} aria-keyshortcuts="Escape">
          {stopping ? t.stopping : t.stop}
        </Button>
      </div>
      <p className="muted agent-stop-hint">{t.stopKey}</p>
      {steerNote !== null ? <p role="status">{steerNote}</p> : null}
      {stopNote !== null ? <p role="status">{stopNote}</p> : null}
    </div>
  );
}
