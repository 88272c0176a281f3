import { useEffect, useState } from "react";
import type { PersonalReconnectHint } from "../../generated/commands";
import { inDesktopShell } from "../../bridge";
import { backend } from "../../lib/backend";
import { StorageKeys, writeStored } from "../../lib/storage";
import { useRouter } from "../../routing/router";
import { readReconnectHint } from "./reconnect";
import { useMounted } from "./shared";

/** The door's reconnect offer: asked once on mount; a reconnected brain is opened and the shell entered. */
export function useDoorReconnectHint() {
  const mounted = useMounted();
  const { navigate } = useRouter();
  const [hint, setHint] = useState<PersonalReconnectHint | null>(null);
  const [openFailed, setOpenFailed] = useState(false);

  useEffect(() => {
    if (!inDesktopShell()) return;
    void readReconnectHint().then((found) => {
      if (mounted.current) setHint(found);
    });
  }, [mounted]);

  const open = async (tenantId: string) => {
    setOpenFailed(false);
    let switched: string | null = null;
    try {
      switched = (await backend.tenantSwitch(tenantId))?.tenant_id ?? null;
    } catch {
      switched = null;
    }
    if (!mounted.current) return;
    if (switched !== tenantId || !writeStored(StorageKeys.activeScopeId, tenantId)) {
      setOpenFailed(true);
      return;
    }
    navigate("/", { replace: true });
  };

  return { hint, openFailed, open, dismiss: () => setHint(null) };
}
