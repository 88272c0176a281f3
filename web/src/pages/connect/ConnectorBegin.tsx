import { ErrorMessage } from "../../components/ui";
import { common } from "../../i18n/common";
import { useTexts } from "../../i18n/locale";
import { errorText } from "../../lib/ipc";
import { openInBrowser } from "../../onboarding/browser";
import type { ConnectorOAuthAuthorize } from "../../onboarding/connectors";
import type { Card as ConnectCard } from "./connect-model";
import type { T } from "./ConnectorReadView";

/** Where a begun connection stands on this card. */
export type Begin =
  | { step: "idle" }
  | { step: "starting" }
  | { step: "in-browser"; url: string }
  | { step: "unavailable" }
  | { step: "connected" }
  | { step: "failed"; text: string };

/** Asks for the link, opens it in the browser, and tells the card where it stands. */
export async function beginIn(ask: () => Promise<{ status: "ok"; data: ConnectorOAuthAuthorize } | { status: "error"; error: string }>, t: T): Promise<Begin> {
  let answer;
  try {
    answer = await ask();
  } catch (e) {
    return { step: "failed", text: errorText(e) };
  }
  if (answer.status === "error") return { step: "failed", text: answer.error };
  if (!answer.data.configured || !answer.data.authorize_url) return { step: "unavailable" };
  if (!(await openInBrowser(answer.data.authorize_url))) return { step: "failed", text: t.browserDidNotOpen };
  return { step: "in-browser", url: answer.data.authorize_url };
}

/** Why a card cannot sign in here, and the way that is left: a token where the source takes one. */
export function unavailableSentence(card: ConnectCard, t: T): string {
  return card.kind === "github" || card.kind === "hubspot" ? t.unavailableToken(card.name) : t.unavailableOAuth(card.name);
}

export function BeginView({ begin, card, t }: { begin: Begin; card: ConnectCard; t: T }) {
  const c = useTexts(common);
  switch (begin.step) {
    case "in-browser":
      return (
        <p className="muted" role="status">
          {t.finishInBrowser}{" "}
          <a
            href={begin.url}
            onClick={(e) => {
              e.preventDefault();
              void openInBrowser(begin.url);
            }}
          >
            {t.reopenLink}
          </a>
        </p>
      );
    case "unavailable":
      return (
        <p className="muted connector-unavailable" role="status">
          {unavailableSentence(card, t)}
        </p>
      );
    case "connected":
      return <p role="status">{t.accountConnected}</p>;
    case "failed":
      return <ErrorMessage text={begin.text} retryLabel={c.tryAgain} />;
    default:
      return null;
  }
}
