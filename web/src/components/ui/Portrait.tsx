import type { Desk } from "../../agents/roster";

/**
 * A desk's persona portrait, shipped with the interface under /agents/. The persona's name beside
 * it says who it is, so the picture itself is not read out.
 */
export function DeskPortrait({ desk, size = "large" }: { desk: Pick<Desk, "slug">; size?: "xsmall" | "small" | "large" }) {
  return <img className={`portrait portrait-${size}`} data-desk={desk.slug} src={`/agents/${desk.slug}.svg`} alt="" aria-hidden="true" />;
}
