import type { MouseEvent } from "react";
import { useTexts } from "../../i18n/locale";
import { useRouter } from "../../routing/router";
import { TASK_FIELD_ID } from "./TaskField";
import { agentDeskTexts } from "./texts";
import "./agent-desk.css";

/** The first stop of a desk's page for the keyboard: past the sidebar and the top bar to the task. */
export function SkipToTask() {
  const t = useTexts(agentDeskTexts);
  const { location } = useRouter();
  if (!location.pathname.startsWith("/agents/")) return null;
  const go = (e: MouseEvent<HTMLAnchorElement>) => {
    const task = document.getElementById(TASK_FIELD_ID);
    if (!task) return;
    // A desk without a composer (one that works elsewhere) lets the link go to the page's content.
    e.preventDefault();
    task.focus();
  };
  return (
    <a className="skip-link" href="#content" onClick={go}>
      {t.skipToTask}
    </a>
  );
}
