import { cloneElement, useState, type FocusEvent, type PointerEvent, type ReactElement } from "react";
import { firstUse, useFirstUse } from "./first-use";
import type { TooltipProps } from "./TooltipParts";

// The tooltip primitives weigh more than the hint is worth at first paint, and a hint shows only
// once a person points at or focuses its control; that is when its code loads.
const parts = firstUse(() => import("./TooltipParts"));

type Handlers = {
  onPointerEnter?: (event: PointerEvent<HTMLElement>) => void;
  onPointerLeave?: (event: PointerEvent<HTMLElement>) => void;
  onFocus?: (event: FocusEvent<HTMLElement>) => void;
};

/** A short hint shown on hover and on keyboard focus of the one control it wraps. */
export function Tooltip(props: TooltipProps) {
  const { arrival, reach } = useFirstUse(parts);
  const [pointerOn, setPointerOn] = useState(false);
  if (arrival) {
    const { FullTooltip } = arrival.module;
    return <FullTooltip {...props} defaultOpen={arrival.reached && !arrival.hadFocus && pointerOn} takeFocus={arrival.hadFocus} />;
  }
  const child = props.children as ReactElement<Handlers>;
  const own = child.props;
  return cloneElement(child, {
    onPointerEnter: (event) => {
      own.onPointerEnter?.(event);
      setPointerOn(true);
      reach(event.currentTarget);
    },
    onPointerLeave: (event) => {
      own.onPointerLeave?.(event);
      setPointerOn(false);
    },
    onFocus: (event) => {
      own.onFocus?.(event);
      reach(event.currentTarget);
    },
  });
}
