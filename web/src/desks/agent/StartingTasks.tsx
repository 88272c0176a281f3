import { Sparkles } from "lucide-react";
import { defineTexts, useLocale, useTexts } from "../../i18n/locale";
import { startingTasksOf } from "./starting-tasks";

export const startingTaskTexts = defineTexts({ title: "Start from one of these" }, { title: "Empieza con una de estas" });

/** The desk's starting tasks; choosing one fills the task box, it starts nothing. */
export function StartingTasks({ deskSlug, onChoose, disabled }: { deskSlug: string; onChoose: (task: string) => void; disabled: boolean }) {
  const { language } = useLocale();
  const t = useTexts(startingTaskTexts);
  const tasks = startingTasksOf(deskSlug, language);
  if (tasks.length === 0) return null;
  return (
    <section className="starting-tasks" aria-label={t.title}>
      <h3>{t.title}</h3>
      <ul className="suggestions">
        {tasks.map((task) => (
          <li key={task}>
            <button type="button" className="suggestion" disabled={disabled} onClick={() => onChoose(task)}>
              <Sparkles size={14} aria-hidden="true" />
              <span>{task}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
