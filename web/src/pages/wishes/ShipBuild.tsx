import { useState, type FormEvent } from "react";
import { Button, TextField } from "../../components/ui";
import { ShipForms } from "../../desks/team/ShipPanel";
import type { WishRecordDto } from "../../generated/commands";
import { useTexts } from "../../i18n/locale";
import { wishesTexts } from "./wishes-texts";

/** The branch a build wish's changes go to unless the member names another. */
export function wishBranch(wish: WishRecordDto): string {
  const slug = wish.id.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 24);
  return `wish/${slug || "build"}`;
}

/**
 * Ships what a build changed: the folder it ran in (one already allowed for agents) and a branch
 * for the wish, then the folder's status, a commit of the chosen files and the publish.
 */
export function ShipBuild({ wish, folder: builtIn }: { wish: WishRecordDto; folder: string }) {
  const t = useTexts(wishesTexts);
  const [folder, setFolder] = useState(builtIn);
  const [branch, setBranch] = useState(() => wishBranch(wish));
  const [chosen, setChosen] = useState<{ root: string; branch: string } | null>(null);
  const choose = (e: FormEvent) => {
    e.preventDefault();
    if (folder.trim() === "" || branch.trim() === "") return;
    setChosen({ root: folder.trim(), branch: branch.trim() });
  };
  return (
    <section className="stack" aria-label={t.shipTitle} data-testid="wish-ship">
      <h3>{t.shipTitle}</h3>
      <p className="muted">{t.shipHint}</p>
      <form className="stack" onSubmit={choose}>
        <TextField id={`wish-ship-folder-${wish.id}`} label={t.shipFolder} value={folder} onChange={(e) => setFolder(e.target.value)} />
        <TextField id={`wish-ship-branch-${wish.id}`} label={t.shipBranch} value={branch} onChange={(e) => setBranch(e.target.value)} />
        <div className="row">
          <Button type="submit" disabled={folder.trim() === "" || branch.trim() === ""}>
            {t.shipCheck}
          </Button>
        </div>
      </form>
      {chosen && <ShipForms key={`${chosen.root}\n${chosen.branch}`} root={chosen.root} branch={chosen.branch} />}
    </section>
  );
}
