import { useEffect, useRef, useState } from "react";
import { useCloseGuard } from "../../guard/navigation-guard";
import { StorageKeys, readStored, removeStored, writeStored } from "../../lib/storage";

const readDraft = (key: string) => readStored<string>(key, "", (v): v is string => typeof v === "string", "local");

/**
 * The composer's unsent task, for this desk in this workspace. It is kept on this device as it is
 * typed, so it comes back after a reload, when the member returns to the desk from another page
 * and after the window closed, whichever page it closed from: closing loses nothing and asks
 * nothing. Only while it cannot be kept (storage full or off) would a close lose it, and then the
 * close asks, saying `lost`.
 */
export function useTaskDraft(recallTenantId: string | null, deskSlug: string, lost: string) {
  // Without a workspace of its own (Master, or one still loading) the desk keeps its draft under none.
  const draftKey = StorageKeys.deskDraft(recallTenantId ?? "none", deskSlug);
  const [task, setTask] = useState(() => readDraft(draftKey));
  const [unkept, setUnkept] = useState(false);
  const draftFor = useRef(draftKey);
  useEffect(() => {
    if (draftFor.current !== draftKey) {
      // Known only now (the workspace was still loading): its draft fills an empty composer.
      draftFor.current = draftKey;
      if (task === "") setTask(readDraft(draftKey));
      return;
    }
    if (task === "") {
      removeStored(draftKey, "local");
      setUnkept(false);
    } else setUnkept(!writeStored(draftKey, task, "local"));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [draftKey, task]);
  useCloseGuard(`desk-task-${deskSlug}`, unkept && task.trim() !== "", lost);
  return [task, setTask] as const;
}
