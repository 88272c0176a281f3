import { useEffect, useRef, useState } from "react";
import { useCloseGuard } from "../../guard/navigation-guard";
import { readStored, removeStored, SessionKeys, writeStored } from "../../lib/storage";

const readDraft = (key: string | null) =>
  key === null ? "" : readStored<string>(key, "", (v): v is string => typeof v === "string", "session");

/**
 * The composer's unsent task, for this desk in this workspace. It comes back after a reload and
 * when the member returns to the desk; closing the window would lose it, so the close asks first,
 * saying `lost`.
 */
export function useTaskDraft(recallTenantId: string | null, deskSlug: string, lost: string) {
  const draftKey = recallTenantId === null ? null : SessionKeys.deskDraft(recallTenantId, deskSlug);
  const [task, setTask] = useState(() => readDraft(draftKey));
  const draftFor = useRef(draftKey);
  useEffect(() => {
    if (draftFor.current !== draftKey) {
      // Known only now (the workspace was still loading): its draft fills an empty composer.
      draftFor.current = draftKey;
      if (task === "") setTask(readDraft(draftKey));
      return;
    }
    if (draftKey === null) return;
    if (task === "") removeStored(draftKey, "session");
    else writeStored(draftKey, task, "session");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [draftKey, task]);
  useCloseGuard(`desk-task-${deskSlug}`, task.trim() !== "", lost);
  return [task, setTask] as const;
}
