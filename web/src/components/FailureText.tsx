import { useDescribeFailure } from "../lib/failure";
import { MarkedSentence } from "./MarkedSentence";

/** A failure shown inline: a page's sentence as it is, the back end's raw text as its sentence. */
export function FailureText({ text }: { text: string }) {
  return <MarkedSentence text={useDescribeFailure()(text).sentence} />;
}
