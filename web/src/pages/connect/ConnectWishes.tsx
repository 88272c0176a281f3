import { useTexts } from "../../i18n/locale";
import { commands } from "../../generated/commands";
import { useLoad } from "../../lib/use-load";
import { useScope } from "../../shell/scope";
import { LoadView } from "../parts";
import { Composer } from "../WishesPage";
import { shownWishes } from "../wishes/wish-logic";
import { wishesTexts } from "../wishes/wishes-texts";
import { connectWishTexts } from "./connector-texts";

// How many of the newest wishes Connect lists; the wishes page has the rest.
const NEWEST = 5;

/** The viewed company workspace's newest wishes and a way to file one, beside the connector request. */
export function ConnectWishes() {
  const t = useTexts(connectWishTexts);
  const w = useTexts(wishesTexts);
  const { current } = useScope();
  const tenantId = current && current.type === "company" && current.provisioned ? current.id : null;
  const load = useLoad(() => commands.wishList(tenantId ?? ""), [tenantId], tenantId !== null);
  if (!tenantId) return <p className="muted">{t.companyOnly}</p>;
  const listed = new Set(load.state === "ok" ? load.data.map((wish) => wish.id) : []);
  return (
    <div className="stack" data-testid="connect-wishes">
      <h3>{t.title}</h3>
      <p className="muted">{t.body}</p>
      <Composer tenantId={tenantId} listed={listed} onFiled={load.retry} />
      <LoadView load={load}>
        {(wishes) => {
          const { shown } = shownWishes(wishes);
          return shown.length === 0 ? (
            <p className="muted">{w.empty}</p>
          ) : (
            <ul className="plain-list">
              {shown.slice(0, NEWEST).map((wish) => (
                <li key={wish.id} data-testid={`connect-wish-${wish.id}`}>
                  <a href={`/wishes/?wish=${encodeURIComponent(wish.id)}`}>{wish.raw_text}</a>
                  <span className="muted"> {w.status(wish.status)}</span>
                </li>
              ))}
            </ul>
          );
        }}
      </LoadView>
      <a href="/wishes/">{t.seeAll}</a>
    </div>
  );
}
