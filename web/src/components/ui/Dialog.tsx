import { useEffect } from "react";
import type { DialogProps } from "./DialogParts";
import { firstUse, useFirstUse } from "./first-use";

// A closed dialog draws nothing, so its primitives load the first time one opens rather than with
// every page that imports the building blocks.
const parts = firstUse(() => import("./DialogParts"));

/**
 * A modal dialog: focus moves in when it opens, stays inside while open, and returns to what had
 * it when it closes; Escape and a click outside close it.
 */
export function Dialog(props: DialogProps) {
  const { arrival, reach } = useFirstUse(parts);
  const wanted = props.open && !arrival;
  useEffect(() => {
    if (wanted) reach();
  }, [wanted]);
  if (!arrival) return null;
  const { FullDialog } = arrival.module;
  return <FullDialog {...props} />;
}
