import { useState } from "react";
import { Button, Card } from "../../components/ui";
import { useTexts } from "../../i18n/locale";
import { usePrivateWayIn } from "../../shell/private-way-in";
import { useScope, useScopeName } from "../../shell/scope";
import { elsewhereTexts } from "./elsewhere-texts";

/** A personal desk opened in another workspace: where it works, and the way there. */
export function PersonalDeskElsewhere({ name }: { name: string }) {
  const t = useTexts(elsewhereTexts);
  const { scopes, setCurrent } = useScope();
  const scopeName = useScopeName();
  const [switching, setSwitching] = useState(false);
  const [failed, setFailed] = useState(false);
  const personal = scopes.find((s) => s.type === "personal" && s.provisioned) ?? null;
  // Without one, the way in is the private workspace's own Home, where it is turned on.
  const turnOn = usePrivateWayIn();

  const go = async () => {
    if (!personal || switching) return;
    setSwitching(true);
    setFailed(false);
    const switched = await setCurrent(personal.id).catch(() => false);
    setSwitching(false);
    if (!switched) setFailed(true);
  };

  return (
    <Card title={t.title(name)}>
      <div className="stack">
        {personal ? <p>{t.body(name)}</p> : <p>{t.noPersonal(name)}</p>}
        <div className="row">
          {personal ? (
            <Button kind="primary" busy={switching} onClick={() => void go()}>
              {switching ? t.switching : t.switchTo(scopeName(personal))}
            </Button>
          ) : (
            <Button kind="primary" onClick={() => void turnOn()}>
              {t.setUp}
            </Button>
          )}
        </div>
        {failed ? <p role="alert">{t.switchFailed}</p> : null}
      </div>
    </Card>
  );
}
