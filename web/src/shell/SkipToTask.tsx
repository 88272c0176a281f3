import type { MouseEvent } from "react";
import { defineTexts, useTexts } from "../i18n/locale";
import { useRouter } from "../routing/router";
import "./skip-link.css";

/** The id of a desk's task field, where the skip link leads. */
export const TASK_FIELD_ID = "agent-task";

export const skipTexts = defineTexts({ skipToTask: "Skip to the task" }, { skipToTask: "Saltar a la tarea" });

/** The first stop of a desk's page for the keyboard: past the sidebar and the top bar to the task. */
export function SkipToTask() {
  const t = useTexts(skipTexts);
  const { location } = useRouter();
  if (!location.pathname.startsWith("/agents/")) return null;
  const go = (e: MouseEvent<HTMLAnchorElement>) => {
    const task = document.getElementById(TASK_FIELD_ID);
    // A desk without a composer (one that works elsewhere) lets the link go to the page's content.
    if (!task) return;
    e.preventDefault();
    task.focus();
  };
  return (
    <a className="skip-link" href="#content" onClick={go}>
      {t.skipToTask}
    </a>
  );
}
