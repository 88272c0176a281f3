import { Plus, RotateCw } from "lucide-react";
import { useState } from "react";
import { Button, Card, SkeletonRows, TextField } from "../../components/ui";
import { commands, type TodoItem } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { useLoad } from "../../lib/use-load";
import { personalBrainTexts } from "./personal-brain-texts";
import { AddForm } from "./AddForm";

const PRIORITIES = { none: null, low: 0.25, normal: 0.5, high: 0.9 } as const;
type PriorityChoice = keyof typeof PRIORITIES;

/** The hand-added to-dos of a personal brain: newest first, add with an optional priority, clear. */
export function PersonalTodos({ scopeId }: { scopeId: string }) {
  const t = useTexts(personalBrainTexts);
  const c = useTexts(common);
  const load = useLoad(() => commands.personalTodosFetch(scopeId), [scopeId]);
  const [text, setText] = useState("");
  const [priority, setPriority] = useState<PriorityChoice>("none");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const add = async () => {
    setBusy(true);
    setError(null);
    const answer = await commands.personalTodoAdd(scopeId, text, PRIORITIES[priority]);
    setBusy(false);
    if (answer.status === "error") return setError(answer.error);
    setText("");
    setPriority("none");
    load.retry();
  };
  const clear = async (todo: TodoItem) => {
    setError(null);
    const answer = await commands.personalTodoClear(scopeId, todo.id);
    if (answer.status === "error") setError(answer.error);
    else load.retry();
  };

  const todos = load.state === "ok" ? (load.data.todos ?? []) : [];
  return (
    <Card title={load.state === "ok" ? `${t.todos} · ${t.openCount(todos.length)}` : t.todos}>
      {load.state === "preview" && <p className="muted">{c.availableInDesktopApp}</p>}
      {load.state === "loading" && <SkeletonRows rows={3} label={c.loading} />}
      {load.state === "error" && (
        <p className="muted" data-testid="todos-unavailable">
          {t.todosUnavailable}{" "}
          <Button icon={<RotateCw size={16} aria-hidden="true" />} kind="ghost" onClick={load.retry}>
            {c.tryAgain}
          </Button>
        </p>
      )}
      {load.state === "ok" &&
        (todos.length === 0 ? (
          <p className="muted">{t.todosEmpty}</p>
        ) : (
          <ul className="plain-list">
            {todos.map((todo) => (
              <li key={todo.id} data-testid={`todo-${todo.id}`}>
                {todo.text}{" "}
                <Button kind="ghost" onClick={() => void clear(todo)}>
                  {t.clearTodo}
                </Button>
              </li>
            ))}
          </ul>
        ))}
      <AddForm error={error} onAdd={add}>
        <TextField id="todo-text" label={t.todoText} value={text} maxLength={2000} onChange={(e) => setText(e.target.value)} />
        <label htmlFor="todo-priority">
          {t.todoPriority}{" "}
          <select id="todo-priority" value={priority} onChange={(e) => setPriority(e.target.value as PriorityChoice)}>
            <option value="none">{t.priorityNone}</option>
            <option value="low">{t.priorityLow}</option>
            <option value="normal">{t.priorityNormal}</option>
            <option value="high">{t.priorityHigh}</option>
          </select>
        </label>
        <p className="muted">{t.joinsPriorities}</p>
        <Button icon={<Plus size={16} aria-hidden="true" />} kind="primary" type="submit" busy={busy} disabled={!text.trim()}>
          {t.addTodo}
        </Button>
      </AddForm>
    </Card>
  );
}
