import { useDescribeFailure } from "../lib/failure";

/** A failure shown inline: a page's sentence as it is, the back end's raw text as its sentence. */
export function FailureText({ text }: { text: string }) {
  return <>{useDescribeFailure()(text).sentence}</>;
}
