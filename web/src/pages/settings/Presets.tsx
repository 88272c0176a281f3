import { Trash2 } from "lucide-react";
import { useState, type FormEvent, type ReactNode } from "react";
import { Badge, Button, Card, ErrorMessage, TextField, useConfirm } from "../../components/ui";
import { commands, type ModelPreset, type ResolvedPreset } from "../../generated/commands";
import { common } from "../../i18n/common";
import { useLocale, useTexts } from "../../i18n/locale";
import { toolName } from "../../desks/agent/tool-words";
import type { Result } from "../../lib/ipc";
import { useModelLabels } from "../../lib/labels/models";
import { whileBusy } from "../../lib/settled";
import { useLoad } from "../../lib/use-load";
import { LoadView } from "../parts";
import { PresetToolsPicker } from "./PresetToolsPicker";
import { builtinsFirst, presetName, createInput, draftOf, EMPTY_DRAFT, resolveContext, updateInput, type PresetDraft, type PresetProblem } from "./preset-form";
import { presetTexts } from "./texts";

type Texts = (typeof presetTexts)["en"];

function problemText(t: Texts, problem: PresetProblem): string {
  return { id: t.problemId, title: t.problemTitle, modelId: t.problemModel, modelParams: t.problemParams }[problem];
}

function Area({ id, label, hint, value, onChange, rows = 3 }: { id: string; label: ReactNode; hint?: ReactNode; value: string; onChange: (v: string) => void; rows?: number }) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <textarea id={id} rows={rows} value={value} onChange={(e) => onChange(e.target.value)} aria-describedby={hint ? `${id}-hint` : undefined} />
      {hint && (
        <p className="field-hint" id={`${id}-hint`}>
          {hint}
        </p>
      )}
    </div>
  );
}

/** Create (no `original`) or edit one preset; answers the preset as stored. */
export function PresetForm({ original, onSaved, onCancel }: { original: ModelPreset | null; onSaved: (preset: ModelPreset, note: string) => void; onCancel: () => void }) {
  const t = useTexts(presetTexts);
  const c = useTexts(common);
  const [draft, setDraft] = useState<PresetDraft>(original ? draftOf(original) : EMPTY_DRAFT);
  const [problems, setProblems] = useState<PresetProblem[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = (key: keyof PresetDraft) => (value: string) => setDraft((d) => ({ ...d, [key]: value }));
  const prefix = original ? `preset-edit-${original.id}` : "preset-new";

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    let run: () => Promise<Result<ModelPreset, string>>;
    if (original) {
      const built = updateInput(original, draft);
      if (!built.ok) return setProblems(built.problems);
      if (Object.keys(built.input).length === 0) return onSaved(original, t.nothingChanged);
      run = () => commands.modelPresetsUpdate(original.id, built.input);
    } else {
      const built = createInput(draft);
      if (!built.ok) return setProblems(built.problems);
      run = () => commands.modelPresetsCreate(built.input);
    }
    setProblems([]);
    await whileBusy(setBusy, setError, async () => {
      const answer = await run();
      if (answer.status === "ok") onSaved(answer.data, original ? t.saved(answer.data.title) : t.created(answer.data.title));
      else setError(answer.error);
    });
  };

  return (
    <form className="stack preset-form" onSubmit={(e) => void submit(e)}>
      {!original && <TextField id={`${prefix}-id`} label={t.id} hint={t.idHint} value={draft.id} onChange={(e) => set("id")(e.target.value)} />}
      <TextField id={`${prefix}-title`} label={t.titleField} value={draft.title} onChange={(e) => set("title")(e.target.value)} />
      <TextField id={`${prefix}-model`} label={t.modelId} value={draft.modelId} onChange={(e) => set("modelId")(e.target.value)} />
      <Area id={`${prefix}-prompt`} label={t.systemPrompt} hint={t.systemPromptHint} value={draft.systemPrompt} onChange={set("systemPrompt")} rows={5} />
      <PresetToolsPicker value={draft.toolIds} onChange={set("toolIds")} />
      <Area id={`${prefix}-knowledge`} label={t.knowledgeIds} hint={t.knowledgeHint} value={draft.knowledgeIds} onChange={set("knowledgeIds")} />
      <Area id={`${prefix}-params`} label={t.modelParams} hint={t.modelParamsHint} value={draft.modelParams} onChange={set("modelParams")} />
      {problems.length > 0 && (
        <ul className="field-error" role="alert">
          {problems.map((p) => (
            <li key={p}>{problemText(t, p)}</li>
          ))}
        </ul>
      )}
      <div className="row">
        <Button type="submit" kind="primary" busy={busy}>
          {original ? t.saveEdit : t.saveNew}
        </Button>
        <Button kind="ghost" onClick={onCancel}>
          {c.cancel}
        </Button>
      </div>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
    </form>
  );
}

/** Renders a preset with sample values. Its bound tools are listed as facts: no switch turns one off. */
export function PresetPreview({ preset }: { preset: ModelPreset }) {
  const t = useTexts(presetTexts);
  const c = useTexts(common);
  const models = useModelLabels();
  const { language } = useLocale();
  const [userName, setUserName] = useState("");
  const [groups, setGroups] = useState("");
  const [variables, setVariables] = useState("");
  const [bad, setBad] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [resolved, setResolved] = useState<ResolvedPreset | null>(null);
  const prefix = `preset-preview-${preset.id}`;

  const render = async (e: FormEvent) => {
    e.preventDefault();
    const built = resolveContext(userName, groups, variables);
    if (!built.ok) return setBad(built.badLine);
    setBad(null);
    setError(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await commands.modelPresetsResolve(preset.id, built.context);
      if (answer.status === "ok") setResolved(answer.data);
      else setError(answer.error);
    });
  };

  return (
    <div className="stack preset-preview" aria-label={t.previewTitle(presetName(preset, t))} role="group">
      <form className="stack" onSubmit={(e) => void render(e)}>
        <TextField id={`${prefix}-user`} label={t.userName} value={userName} onChange={(e) => setUserName(e.target.value)} />
        <TextField id={`${prefix}-groups`} label={t.userGroups} value={groups} onChange={(e) => setGroups(e.target.value)} />
        <Area id={`${prefix}-vars`} label={t.variables} hint={t.variablesHint} value={variables} onChange={setVariables} />
        {bad && (
          <p className="field-error" role="alert">
            {t.badVariable(bad)}
          </p>
        )}
        <div className="row">
          <Button type="submit" busy={busy}>
            {t.render}
          </Button>
        </div>
      </form>
      {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
      {resolved && (
        <div className="stack resolved-preset">
          <p className="muted">
            {t.model(models.model(resolved.model_id))} · {t.version(resolved.version)}
          </p>
          <h4>{t.rendered}</h4>
          <pre className="rendered-prompt">{resolved.system_prompt_rendered}</pre>
          <h4>{t.boundTools}</h4>
          {resolved.bound_tool_ids.length === 0 ? (
            <p className="muted">{t.boundToolsNone}</p>
          ) : (
            <>
              <ul className="list bound-tools">
                {resolved.bound_tool_ids.map((id) => (
                  <li key={id} className="list-row">
                    {toolName(id, language)}
                  </li>
                ))}
              </ul>
              <p className="muted">{t.boundToolsNote}</p>
            </>
          )}
        </div>
      )}
    </div>
  );
}

export function PresetsSection() {
  const t = useTexts(presetTexts);
  const c = useTexts(common);
  const models = useModelLabels();
  const [reloadKey, setReloadKey] = useState(0);
  const list = useLoad(() => commands.modelPresetsList(), [reloadKey]);
  const [open, setOpen] = useState<{ kind: "new" } | { kind: "edit" | "preview"; id: string } | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const confirm = useConfirm();
  const reload = () => setReloadKey((n) => n + 1);

  const remove = async (preset: ModelPreset) => {
    if (!(await confirm.ask({ title: t.deleteConfirm(preset.title), action: t.delete }))) return;
    setError(null);
    setNote(null);
    await whileBusy(setBusy, setError, async () => {
      const answer = await commands.modelPresetsDelete(preset.id);
      if (answer.status === "error") setError(answer.error);
      if (open && open.kind !== "new" && open.id === preset.id) setOpen(null);
      reload();
    });
  };
  const saved = (_preset: ModelPreset, text: string) => {
    setOpen(null);
    setNote(text);
    reload();
  };

  return (
    <section id="settings-presets">
      <Card title={t.title}>
        <p className="muted">{t.body}</p>
        <LoadView load={list}>
          {(data) => {
            const presets = builtinsFirst(data.presets);
            if (presets.length === 0) return <p className="muted">{t.none}</p>;
            return (
              <ul className="list presets">
                {presets.map((preset) => (
                  <li key={preset.id} className="stack preset-row" data-preset-id={preset.id}>
                    <div className="list-row">
                      <div className="list-row-main">
                        <span className="list-row-title">{presetName(preset, t)}</span>
                        <span className="list-row-detail">
                          {models.model(preset.model_id)} · <span>{t.version(preset.version)}</span>
                        </span>
                      </div>
                      <div className="list-row-trail">
                        {preset.is_builtin && <Badge>{t.builtin}</Badge>}
                        <Button onClick={() => setOpen(open?.kind === "preview" && open.id === preset.id ? null : { kind: "preview", id: preset.id })}>
                          {t.preview}
                        </Button>
                        {!preset.is_builtin && (
                          <>
                            <Button onClick={() => setOpen({ kind: "edit", id: preset.id })}>{t.edit}</Button>
                            <Button icon={<Trash2 size={16} aria-hidden="true" />} kind="ghost" disabled={busy} onClick={() => void remove(preset)}>
                              {t.delete}
                            </Button>
                          </>
                        )}
                      </div>
                    </div>
                    {open?.kind === "edit" && open.id === preset.id && <PresetForm original={preset} onSaved={saved} onCancel={() => setOpen(null)} />}
                    {open?.kind === "preview" && open.id === preset.id && <PresetPreview preset={preset} />}
                  </li>
                ))}
              </ul>
            );
          }}
        </LoadView>
        {confirm.dialog}
        {note && <p role="status">{note}</p>}
        {error && <ErrorMessage text={error} retryLabel={c.tryAgain} />}
        {list.state === "ok" &&
          (open?.kind === "new" ? (
            <PresetForm original={null} onSaved={saved} onCancel={() => setOpen(null)} />
          ) : (
            <div className="row">
              <Button
                onClick={() => {
                  setNote(null);
                  setOpen({ kind: "new" });
                }}
              >
                + {t.create}
              </Button>
            </div>
          ))}
      </Card>
    </section>
  );
}
