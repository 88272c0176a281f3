import { Plus } from "lucide-react";
import { useState } from "react";
import { Button, Card, TextField } from "../../components/ui";
import { commands, type ContextPreroll, type ContextSourceBlock } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { useFormatDay } from "../../lib/format";
import { useLoad } from "../../lib/use-load";
import { StorageKeys, useStoredValue } from "../../lib/storage";
import { LoadView } from "../../pages/parts";
import { journalTexts } from "./journal-texts";

const isStringList = (value: unknown): value is string[] => Array.isArray(value) && value.every((v) => typeof v === "string");
const isDateOrNull = (value: unknown): value is string | null => value === null || typeof value === "string";

function Block({ block }: { block: ContextSourceBlock }) {
  const t = useTexts(journalTexts);
  return (
    <li data-testid={`preroll-${block.source}`} data-status={block.status}>
      <strong>{t.source(block.source)}</strong> {block.status !== "ok" && <span className="badge">{t.status(block.status)}</span>}
      {block.headline && <div>{block.headline}</div>}
      {block.items.length > 0 && (
        <ul className="plain-list">
          {block.items.map((item, i) => (
            <li key={i}>
              {item.label}
              {item.detail && <span className="muted"> · {item.detail}</span>}
              {item.ts && <span className="muted"> · {item.ts}</span>}
            </li>
          ))}
        </ul>
      )}
      {block.summarized && block.summary_note && <div className="muted">{block.summary_note}</div>}
      {block.personal_access_reason && (
        <a href="/" data-reason={block.personal_access_reason}>
          {t.restoreAccess}
        </a>
      )}
    </li>
  );
}

function Preroll({ preroll }: { preroll: ContextPreroll }) {
  const t = useTexts(journalTexts);
  const day = useFormatDay();
  const { window } = preroll;
  return (
    <div className="stack">
      <p className="muted" data-testid="preroll-window">
        {window.is_first_run ? t.firstRun(day(window.since)) : t.window(day(window.since), window.gap_days)}
      </p>
      <ul className="plain-list">
        {preroll.blocks.map((block) => (
          <Block key={block.source} block={block} />
        ))}
      </ul>
    </div>
  );
}

/** The repository folders the work block reads, kept on this device. */
function Repositories({ roots, onChange }: { roots: string[]; onChange: (roots: string[]) => void }) {
  const t = useTexts(journalTexts);
  const [path, setPath] = useState("");
  const absolute = path.trim().startsWith("/");
  return (
    <div className="stack">
      <h4>{t.repositories}</h4>
      <p className="muted">{t.repositoriesHint}</p>
      {roots.length === 0 ? (
        <p className="muted">{t.repositoriesEmpty}</p>
      ) : (
        <ul className="plain-list">
          {roots.map((root) => (
            <li key={root} data-testid="repository">
              {root}{" "}
              <Button kind="ghost" onClick={() => onChange(roots.filter((r) => r !== root))}>
                {t.removeRepository}
              </Button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="stack"
        onSubmit={(e) => {
          e.preventDefault();
          const root = path.trim();
          if (!root.startsWith("/") || roots.includes(root)) return;
          onChange([...roots, root]);
          setPath("");
        }}
      >
        <TextField
          id="journal-repository"
          label={t.repositoryPath}
          value={path}
          error={path.trim() && !absolute ? t.notAbsolute : undefined}
          onChange={(e) => setPath(e.target.value)}
        />
        <Button icon={<Plus size={16} aria-hidden="true" />} kind="secondary" type="submit" disabled={!absolute}>
          {t.addRepository}
        </Button>
      </form>
    </div>
  );
}

/** What happened since the last journal entry, above the editor. */
export function JournalPreroll({ scopeId }: { scopeId: string }) {
  const t = useTexts(journalTexts);
  const [roots, setRoots] = useStoredValue<string[]>(StorageKeys.journalRepoRoots, [], isStringList);
  const [lastEntryDate] = useStoredValue<string | null>(StorageKeys.journalLastEntryDate, null, isDateOrNull);
  const load = useLoad(
    () => commands.personalContextPreroll(scopeId, lastEntryDate, roots),
    [scopeId, lastEntryDate, roots.join("\n")],
  );
  return (
    <Card title={t.preroll}>
      <LoadView load={load}>{(preroll) => <Preroll preroll={preroll} />}</LoadView>
      <Repositories roots={roots} onChange={setRoots} />
    </Card>
  );
}
