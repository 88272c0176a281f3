import type { AgentEngine, CapabilityMode } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { agentDeskTexts } from "./texts";

/** What a run may do on its own (write files, run commands) and, when offered, what it runs with. */
export function RunModes({
  write,
  onWrite,
  exec,
  onExec,
  engine,
  onEngine,
}: {
  write: CapabilityMode;
  onWrite: (mode: CapabilityMode) => void;
  exec: CapabilityMode;
  onExec: (mode: CapabilityMode) => void;
  /** Offered only where the member's own programs may run the task. */
  engine: AgentEngine | null;
  onEngine: (engine: AgentEngine) => void;
}) {
  const t = useTexts(agentDeskTexts);
  const modes = (
    <>
      <option value="off">{t.modeOff}</option>
      <option value="ask">{t.modeAsk}</option>
      <option value="allow">{t.modeAllow}</option>
    </>
  );
  return (
    <>
      <label>
        {t.write}
        <select value={write} onChange={(e) => onWrite(e.target.value as CapabilityMode)}>
          {modes}
        </select>
      </label>
      <label>
        {t.exec}
        <select value={exec} onChange={(e) => onExec(e.target.value as CapabilityMode)}>
          {modes}
        </select>
      </label>
      {engine !== null ? (
        <label>
          {t.engine}
          <select value={engine} onChange={(e) => onEngine(e.target.value as AgentEngine)}>
            <option value="velmoria">{t.engineVelmoria}</option>
            <option value="claude_code">{t.engineClaudeCode}</option>
            <option value="codex">{t.engineCodex}</option>
          </select>
        </label>
      ) : null}
    </>
  );
}
