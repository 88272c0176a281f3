import { RotateCw } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { isCommandNotFound } from "../../lib/ipc";
import { machineAccountTruthChanged } from "../../lib/machine-accounts";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { linkedAccountTexts } from "./texts";
import { openExternal, type LinkedAccountCommands, type ProgramPresence } from "./linked-account-commands";

/** Install state of the provider's program, with its install page and a fresh look. */
export function ProgramStatus({
  program,
  commands,
  onStatus,
}: {
  program: string;
  commands: LinkedAccountCommands;
  onStatus: (installed: boolean) => void;
}) {
  const t = useTexts(linkedAccountTexts);
  const [attempt, setAttempt] = useState(0);
  const [rechecked, setRechecked] = useState<ProgramPresence | null>(null);
  const [checking, setChecking] = useState(false);
  const load = useLoad(() => commands.cliStatus(), [attempt]);
  const status = rechecked ?? (load.state === "ok" ? load.data : null);
  useEffect(() => {
    if (status) onStatus(status.installed);
  }, [status, onStatus]);

  const checkAgain = async () => {
    setChecking(true);
    try {
      if (!commands.recheckCli) {
        setRechecked(null);
        setAttempt((n) => n + 1);
        return;
      }
      const answer = await commands.recheckCli();
      if (answer.status === "ok") {
        setRechecked(answer.data);
        machineAccountTruthChanged();
      }
    } catch {
      // The earlier answer stays; the next look may succeed.
    } finally {
      setChecking(false);
    }
  };

  // Without the command in this build the accounts list below already says so, once.
  if (load.state === "error" && isCommandNotFound(load.error)) return null;
  return (
    <LoadView load={load}>
      {() =>
        status && (
          <div className="row program-status">
            <span>{status.installed ? t.installed(program) : t.notInstalled(program)}</span>
            {/* The way to install it, and to look again, only while it is missing. */}
            {!status.installed && (
              <>
                <a
                  href={status.install_url}
                  onClick={(e) => {
                    e.preventDefault();
                    openExternal(status.install_url);
                  }}
                >
                  {t.installLink(program)}
                </a>
                <Button icon={<RotateCw size={16} aria-hidden="true" />} busy={checking} onClick={() => void checkAgain()}>
                  {t.checkAgain}
                </Button>
              </>
            )}
          </div>
        )
      }
    </LoadView>
  );
}
