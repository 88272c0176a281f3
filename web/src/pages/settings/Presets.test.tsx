import { fireEvent, render, screen, within } from "@testing-library/react";
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { ModelPreset } from "../../generated/commands";
import { LocaleProvider } from "../../i18n/locale";
import { StorageKeys, writeStored } from "../../lib/storage";
import { answerConfirm } from "../../test/confirm";
import { flush, installBridge, type Handler } from "../../test/fake-bridge";
import { builtinsFirst, createInput, draftOf, EMPTY_DRAFT, idList, resolveContext, updateInput } from "./preset-form";
import { PresetsSection } from "./Presets";

function preset(id: string, extra: Partial<ModelPreset> = {}): ModelPreset {
  return {
    id,
    title: `Title ${id}`,
    system_prompt: "Hello {{user_name}}",
    bound_tool_ids: ["search"],
    knowledge_source_ids: [],
    model_id: "sonnet",
    model_params: null,
    version: 1,
    is_builtin: false,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
    ...extra,
  };
}

describe("the preset form's rules", () => {
  it("builds a create body from the fields, lists trimmed and each id once, settings only when given", () => {
    const built = createInput({ ...EMPTY_DRAFT, id: " brief ", title: " Brief ", modelId: " opus ", systemPrompt: "  keep  ", toolIds: "search,\n web , search\n\n", knowledgeIds: "" });
    expect(built).toEqual({
      ok: true,
      input: { id: "brief", title: "Brief", system_prompt: "  keep  ", model_id: "opus", bound_tool_ids: ["search", "web"], knowledge_source_ids: [] },
    });
    const withParams = createInput({ ...EMPTY_DRAFT, id: "a", title: "A", modelId: "m", modelParams: '{"temperature": 0.2}' });
    expect(withParams.ok && withParams.input.model_params).toEqual({ temperature: 0.2 });
  });

  it.each([
    [{ id: "", title: "T", modelId: "m" }, ["id"]],
    [{ id: "has space", title: "T", modelId: "m" }, ["id"]],
    [{ id: "../x", title: "T", modelId: "m" }, ["id"]],
    [{ id: "ok", title: "  ", modelId: "" }, ["title", "modelId"]],
    [{ id: "ok", title: "T", modelId: "m", modelParams: "{not json" }, ["modelParams"]],
    [{ id: "ok", title: "T", modelId: "m", modelParams: "[1, 2]" }, ["modelParams"]],
    [{ id: "ok", title: "T", modelId: "m", modelParams: "0.2" }, ["modelParams"]],
  ])("refuses %j with %j", (fields, problems) => {
    expect(createInput({ ...EMPTY_DRAFT, ...fields })).toEqual({ ok: false, problems });
  });

  it("sends only what changed in an edit, and nothing when nothing changed", () => {
    const original = preset("p", { model_params: { temperature: 1 }, bound_tool_ids: ["search", "web"] });
    expect(updateInput(original, draftOf(original))).toEqual({ ok: true, input: {} });
    expect(updateInput(original, { ...draftOf(original), title: "New", toolIds: "web\nsearch" })).toEqual({
      ok: true,
      input: { title: "New", bound_tool_ids: ["web", "search"] },
    });
    expect(updateInput(original, { ...draftOf(original), modelParams: "" })).toEqual({ ok: true, input: { model_params: null } });
    expect(updateInput(original, { ...draftOf(original), modelId: " " })).toEqual({ ok: false, problems: ["modelId"] });
  });

  it("always sends extra variables when resolving, and reports a line that is not name=value", () => {
    expect(resolveContext("", "", "")).toEqual({ ok: true, context: { extra_variables: {} } });
    expect(resolveContext(" Ana ", "sales, ops", "team = North\nregion=EU=west\n")).toEqual({
      ok: true,
      context: { user_name: "Ana", user_groups: ["sales", "ops"], extra_variables: { team: "North", region: "EU=west" } },
    });
    expect(resolveContext("", "", "just text")).toEqual({ ok: false, badLine: "just text" });
    expect(resolveContext("", "", "=value")).toEqual({ ok: false, badLine: "=value" });
  });

  it("puts built-in presets first, keeping the runtime's order inside each group", () => {
    const list = [preset("c1"), preset("b1", { is_builtin: true }), preset("c2"), preset("b2", { is_builtin: true })];
    expect(builtinsFirst(list).map((p) => p.id)).toEqual(["b1", "b2", "c1", "c2"]);
    expect(idList(" a ,b\n a")).toEqual(["a", "b"]);
  });
});

async function mount(handlers: Record<string, Handler>) {
  const bridge = installBridge(handlers);
  render(
    <LocaleProvider>
      <PresetsSection />
    </LocaleProvider>,
  );
  await act(() => flush(20));
  return bridge;
}

function presetStore(initial: ModelPreset[]) {
  const presets = [...initial];
  const handlers: Record<string, Handler> = {
    model_presets_list: () => ({ presets }),
    model_presets_create: (args) => {
      const { payload } = args as { payload: Partial<ModelPreset> & { id: string } };
      const created = preset(payload.id, { ...payload });
      presets.push(created);
      return created;
    },
    model_presets_update: (args) => {
      const { presetId, payload } = args as { presetId: string; payload: Partial<ModelPreset> };
      const i = presets.findIndex((p) => p.id === presetId);
      presets[i] = { ...presets[i]!, ...payload, version: presets[i]!.version + 1 };
      return presets[i];
    },
    model_presets_delete: (args) => {
      presets.splice(presets.findIndex((p) => p.id === (args as { presetId: string }).presetId), 1);
      return null;
    },
  };
  return { presets, handlers };
}

describe("saved setups", () => {
  it("lists built-ins first without edit or delete, creates, edits and deletes a custom one", async () => {
    const store = presetStore([preset("mine", { title: "Mine" }), preset("general", { title: "General", is_builtin: true })]);
    const bridge = await mount(store.handlers);
    const rows = () => [...document.querySelectorAll("[data-preset-id]")].map((el) => el.getAttribute("data-preset-id"));
    expect(rows()).toEqual(["general", "mine"]);
    const row = (id: string) => document.querySelector(`[data-preset-id="${id}"]`) as HTMLElement;
    expect(within(row("general")).queryByRole("button", { name: "Edit" })).toBeNull();
    expect(within(row("general")).queryByRole("button", { name: "Delete" })).toBeNull();
    expect(within(row("general")).getByText("Built-in")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "+ New setup" }));
    fireEvent.change(screen.getByLabelText("Id"), { target: { value: "brief" } });
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Brief" } });
    fireEvent.change(screen.getByLabelText("Model"), { target: { value: "opus" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Create setup" }));
      await flush(20);
    });
    expect(bridge.callsOf("model_presets_create")).toEqual([
      { payload: { id: "brief", title: "Brief", system_prompt: "", model_id: "opus", bound_tool_ids: [], knowledge_source_ids: [] } },
    ]);
    expect(screen.getByText("Created “Brief”.")).toBeTruthy();
    expect(rows()).toEqual(["general", "mine", "brief"]);

    fireEvent.click(within(row("brief")).getByRole("button", { name: "Edit" }));
    expect(within(row("brief")).queryByLabelText("Id")).toBeNull();
    fireEvent.change(within(row("brief")).getByLabelText("Title"), { target: { value: "Morning brief" } });
    await act(async () => {
      fireEvent.click(within(row("brief")).getByRole("button", { name: "Save changes" }));
      await flush(20);
    });
    expect(bridge.callsOf("model_presets_update")).toEqual([{ presetId: "brief", payload: { title: "Morning brief" } }]);
    expect(within(row("brief")).getByText("version 2")).toBeTruthy();

    await act(async () => {
      fireEvent.click(within(row("mine")).getByRole("button", { name: "Delete" }));
      await flush(20);
    });
    expect(bridge.callsOf("model_presets_delete")).toEqual([]);
    expect(await answerConfirm("Delete")).toBe("Delete the setup “Mine”?");
    expect(bridge.callsOf("model_presets_delete")).toEqual([{ presetId: "mine" }]);
    expect(rows()).toEqual(["general", "brief"]);
  });

  it("sets each setup out as a list row: its title over its model's name and version, its mark and actions at the end", async () => {
    await mount(presetStore([preset("general", { title: "General", model_id: "claude-sonnet", is_builtin: true })]).handlers);
    const row = document.querySelector('[data-preset-id="general"] > .list-row') as HTMLElement;
    expect(row.querySelector(".list-row-main > .list-row-title")?.textContent).toBe("General");
    expect(row.querySelector(".list-row-main > .list-row-detail")?.textContent).toMatch(/^Claude Sonnet · version \d+$/);
    const trail = row.querySelector(":scope > .list-row-trail") as HTMLElement;
    expect(within(trail).getByText("Built-in")).toBeTruthy();
    expect(within(trail).getByRole("button", { name: "Preview" })).toBeTruthy();
    expect(row.textContent).not.toContain("claude-sonnet");
  });

  it.each([
    ["en", ["Assistant", "Researcher", "Writer", "Analyst", "Gemini Pro setup", "Mi plantilla"], ["Claude Sonnet", "Claude Opus", "GPT Large", "Gemini Pro"]],
    ["es", ["Asistente", "Investigador", "Redactor", "Analista", "Gemini Pro setup", "Mi plantilla"], ["Claude Sonnet", "Claude Opus", "GPT Large", "Gemini Pro"]],
  ] as const)("names the built-in setups in %s by their id and keeps every other title as stored", async (language, titles, models) => {
    writeStored(StorageKeys.localePreference, language);
    const store = presetStore([
      preset("builtin-assistant", { title: "Assistant", model_id: "claude-sonnet", is_builtin: true }),
      preset("builtin-researcher", { title: "Researcher", model_id: "claude-opus", is_builtin: true }),
      preset("builtin-writer", { title: "Writer", model_id: "gpt-large", is_builtin: true }),
      preset("builtin-analyst", { title: "Analyst", model_id: "gemini-pro", is_builtin: true }),
      // A built-in the page has no name for, and a member's own setup named like a built-in's id.
      preset("builtin-gemini", { title: "Gemini Pro setup", model_id: "gemini-pro", is_builtin: true }),
      preset("builtin-writer-copy", { title: "Mi plantilla", model_id: "gemini-pro" }),
    ]);
    const bridge = await mount(store.handlers);
    const shown = [...document.querySelectorAll(".list-row-title")].map((el) => el.textContent);
    expect(shown).toEqual(titles);
    const details = [...document.querySelectorAll(".list-row-detail")].map((el) => el.textContent?.split(" · ")[0]);
    expect(details.slice(0, 4)).toEqual(models);
    expect(document.body.textContent).not.toMatch(/Gpt large|gpt-large/);
    // Showing a name never renames what is stored.
    expect(bridge.callsOf("model_presets_update")).toEqual([]);
    expect(store.presets.map((p) => p.title)).toEqual(["Assistant", "Researcher", "Writer", "Analyst", "Gemini Pro setup", "Mi plantilla"]);
  });

  it("shows the problems of the form and sends nothing", async () => {
    const store = presetStore([]);
    const bridge = await mount(store.handlers);
    fireEvent.click(screen.getByRole("button", { name: "+ New setup" }));
    fireEvent.change(screen.getByLabelText("Model settings (JSON)"), { target: { value: "{oops" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Create setup" }));
      await flush(10);
    });
    const alert = screen.getByRole("alert");
    expect(within(alert).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Give an id of letters, digits, dots, hyphens or underscores.",
      "Give the setup a title.",
      "Name the model.",
      "The model settings must be a JSON object.",
    ]);
    expect(bridge.callsOf("model_presets_create")).toEqual([]);
  });

  it.each([
    ["en", "Preview", "Preview of “General”", ["Search the web", "Read a spreadsheet", "“list issues” from the github tool server", "The tool “shred everything”"]],
    ["es", "Vista previa", "Vista previa de «General»", ["Buscar en la web", "Leer una hoja de cálculo", "“list issues” del servidor de herramientas github", "La herramienta “shred everything”"]],
  ] as const)("names a preset's bound tools in %s, never by their ids", async (language, previewLabel, groupName, names) => {
    writeStored(StorageKeys.localePreference, language);
    const ids = ["web_search", "spreadsheet_read", "mcp__github__list_issues", "shred_everything"];
    const store = presetStore([preset("general", { title: "General", is_builtin: true, bound_tool_ids: ids })]);
    await mount({
      ...store.handlers,
      model_presets_resolve: () => ({
        preset_id: "general",
        version: 1,
        system_prompt_rendered: "Hola",
        bound_tool_ids: ids,
        knowledge_source_ids: [],
        model_id: "sonnet",
        model_params: null,
        resolved_at: "2026-01-01T00:00:00Z",
      }),
    });
    fireEvent.click(screen.getByRole("button", { name: previewLabel }));
    const preview = screen.getByRole("group", { name: groupName });
    await act(async () => {
      fireEvent.submit(preview.querySelector("form")!);
      await flush(20);
    });
    const tools = preview.querySelector(".bound-tools") as HTMLElement;
    expect(within(tools).getAllByRole("listitem").map((li) => li.textContent)).toEqual(names);
    for (const id of ids) expect(tools.textContent).not.toContain(id);
  });

  it("previews a preset with its variables and lists its bound tools with no way to switch one off", async () => {
    const store = presetStore([preset("general", { title: "General", is_builtin: true, bound_tool_ids: ["search", "files"] })]);
    const bridge = await mount({
      ...store.handlers,
      model_presets_resolve: () => ({
        preset_id: "general",
        version: 3,
        system_prompt_rendered: "Hello Ana",
        bound_tool_ids: ["search", "files"],
        knowledge_source_ids: [],
        model_id: "sonnet",
        model_params: null,
        resolved_at: "2026-01-01T00:00:00Z",
      }),
    });
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    const preview = screen.getByRole("group", { name: "Preview of “General”" });
    fireEvent.change(within(preview).getByLabelText("Name to fill in"), { target: { value: "Ana" } });
    await act(async () => {
      fireEvent.click(within(preview).getByRole("button", { name: "Render" }));
      await flush(20);
    });
    expect(bridge.callsOf("model_presets_resolve")).toEqual([{ presetId: "general", context: { user_name: "Ana", extra_variables: {} } }]);
    expect(within(preview).getByText("Hello Ana")).toBeTruthy();
    // The model by the name a member knows it by, never its id.
    expect(within(preview).getByText("Model: Claude Sonnet · version 3")).toBeTruthy();
    const tools = preview.querySelector(".bound-tools") as HTMLElement;
    expect(within(tools).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["The tool “search”", "The tool “files”"]);
    expect(within(preview).queryAllByRole("checkbox")).toEqual([]);
    expect(within(preview).queryAllByRole("switch")).toEqual([]);
    expect(within(tools).queryAllByRole("button")).toEqual([]);
  });
});

describe("the setup form's bound tools", () => {
  function server(name: string, tenant_id: string | null, tools: string[]) {
    return { name, command: "x", args: [], cwd: null, transport: "stdio", endpoint: null, tenant_id, env_keys: [], connected: true, tools: tools.map((t) => ({ name: t, description: "", input_schema: "{}" })), error: null, catalog_id: null };
  }
  const servers = () => [server("github", null, ["list_issues"]), server("ledger", "acme", ["post_entry"]), server("other", "globex", ["wipe"])];
  const active = () => ({ tenant_id: "acme", label: "Acme", created_at: "2026-01-01T00:00:00Z", is_active: true, purpose: null, is_default_personal: null, personal_access_mode: null, personal_account_email: null });

  it.each([
    ["en", "+ New setup", "Bound tools", ["Search the web", "Read the calendar", "“list issues” from the github tool server", "“post entry” from the ledger tool server"], "Create setup"],
    ["es", "+ Nueva configuración", "Herramientas vinculadas", ["Buscar en la web", "Leer el calendario", "“list issues” del servidor de herramientas github", "“post entry” del servidor de herramientas ledger"], "Crear configuración"],
  ] as const)("offers the run tools and the workspace's server tools by name in %s, and sends their ids", async (language, create, legend, pick, save) => {
    writeStored(StorageKeys.localePreference, language);
    const store = presetStore([]);
    const bridge = await mount({ ...store.handlers, mcp_list_servers: servers, tenant_active: active });
    fireEvent.click(screen.getByRole("button", { name: create }));
    await act(() => flush(20));
    const group = screen.getByRole("group", { name: legend });
    const names = within(group).getAllByRole("checkbox").map((box) => box.closest("label")!.textContent!.trim());
    for (const name of pick) expect(names).toContain(name);
    // Another workspace's server is not offered, and no id is shown.
    expect(group.textContent).not.toContain("wipe");
    expect(group.textContent).not.toMatch(/web_search|mcp__/);
    expect(within(group).queryByRole("textbox")).toBeNull();
    for (const name of [pick[2], pick[0], pick[1], pick[3]]) fireEvent.click(within(group).getByRole("checkbox", { name }));
    fireEvent.click(within(group).getByRole("checkbox", { name: pick[1] }));
    fireEvent.change(document.getElementById("preset-new-id")!, { target: { value: "brief" } });
    fireEvent.change(document.getElementById("preset-new-title")!, { target: { value: "Brief" } });
    fireEvent.change(document.getElementById("preset-new-model")!, { target: { value: "opus" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: save }));
      await flush(20);
    });
    expect(bridge.callsOf("model_presets_create")).toEqual([
      { payload: { id: "brief", title: "Brief", system_prompt: "", model_id: "opus", bound_tool_ids: ["mcp__github__list_issues", "web_search", "mcp__ledger__post_entry"], knowledge_source_ids: [] } },
    ]);
  });

  it("keeps a bound tool no longer offered ticked until unticked, and offers the run tools when the servers cannot be read", async () => {
    const store = presetStore([preset("mine", { title: "Mine", bound_tool_ids: ["shred_everything", "web_search"] })]);
    const bridge = await mount({ ...store.handlers, mcp_list_servers: () => Promise.reject("runtime error: boom") });
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    await act(() => flush(20));
    const group = screen.getByRole("group", { name: "Bound tools" });
    const stale = within(group).getByRole("checkbox", { name: "The tool “shred everything”" }) as HTMLInputElement;
    expect(stale.checked).toBe(true);
    expect((within(group).getByRole("checkbox", { name: "Search the web" }) as HTMLInputElement).checked).toBe(true);
    expect((within(group).getByRole("checkbox", { name: "Read a file" }) as HTMLInputElement).checked).toBe(false);
    expect(within(group).getByText("The tools of your tool servers could not be read, so only the built-in tools are offered.")).toBeTruthy();
    fireEvent.click(stale);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
      await flush(20);
    });
    expect(bridge.callsOf("model_presets_update")).toEqual([{ presetId: "mine", payload: { bound_tool_ids: ["web_search"] } }]);
  });

  it("reads the tool servers again on Try again and then offers their tools", async () => {
    const answers: Handler[] = [() => Promise.reject("runtime error: boom"), servers];
    const store = presetStore([]);
    const bridge = await mount({ ...store.handlers, mcp_list_servers: (args) => answers.shift()!(args), tenant_active: active });
    fireEvent.click(screen.getByRole("button", { name: "+ New setup" }));
    await act(() => flush(20));
    const group = screen.getByRole("group", { name: "Bound tools" });
    expect(within(group).queryByRole("checkbox", { name: "“list issues” from the github tool server" })).toBeNull();
    await act(async () => {
      fireEvent.click(within(group).getByRole("button", { name: "Try again" }));
      await flush(20);
    });
    expect(bridge.callsOf("mcp_list_servers")).toHaveLength(2);
    expect(within(group).getByRole("checkbox", { name: "“list issues” from the github tool server" })).toBeTruthy();
    expect(within(group).queryByText("The tools of your tool servers could not be read, so only the built-in tools are offered.")).toBeNull();
  });
});
