import type { ReactNode } from "react";
import { Button } from "../../components/ui";
import { isCommandNotFound } from "../../lib/ipc";
import type { Load } from "../../lib/use-load";
import { LoadView } from "../parts";
import { useSaidByPage } from "../../components/ui/ServiceReach";
import { connectorTexts } from "./connector-texts";

export type T = (typeof connectorTexts)["en"];

/**
 * A card's own reads (status, accounts): a failure is one quiet line with a retry, so a runtime that
 * cannot answer yet does not fill every card with error boxes; the runtime's text stays in the tooltip.
 */
export function ReadView<D>({ load, t, children }: { load: Load<D> & { retry: () => void }; t: T; children: (data: D) => ReactNode }) {
  // A card may be the first read to meet the service out of reach, or a later one whose failure
  // only follows from it: either way the page says it once and the card adds no line of its own.
  const saidByPage = useSaidByPage(load.state === "error" ? load.error : null, load.retry);
  if (load.state === "error") {
    if (isCommandNotFound(load.error) || saidByPage) return null;
    return (
      <p className="muted read-failed" title={load.error}>
        {t.couldNotRead}{" "}
        <Button kind="ghost" onClick={load.retry}>
          {t.readAgain}
        </Button>
      </p>
    );
  }
  return <LoadView load={load}>{children}</LoadView>;
}
