import * as RadixTooltip from "@radix-ui/react-tooltip";
import { useLayoutEffect, useRef, type ReactElement, type ReactNode } from "react";

// The tooltip's full code, loaded by ./Tooltip the first time a person points at or focuses a
// control that has one.

export interface TooltipProps {
  content: ReactNode;
  children: ReactElement;
  side?: "top" | "bottom" | "left" | "right";
}

export function FullTooltip({
  content,
  children,
  side = "top",
  defaultOpen = false,
  takeFocus = false,
}: TooltipProps & {
  /** Shown at once: the pointer that brought this code is still on the control. */
  defaultOpen?: boolean;
  /** The light control this replaces had focus; focusing the new one shows the hint as focus would. */
  takeFocus?: boolean;
}) {
  const trigger = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    // Only as it mounts: later renders never move focus.
    if (takeFocus) trigger.current?.focus();
  }, []);
  return (
    <RadixTooltip.Provider delayDuration={400}>
      <RadixTooltip.Root defaultOpen={defaultOpen}>
        <RadixTooltip.Trigger ref={trigger} asChild>
          {children}
        </RadixTooltip.Trigger>
        <RadixTooltip.Portal>
          <RadixTooltip.Content className="tooltip" side={side} sideOffset={6}>
            {content}
          </RadixTooltip.Content>
        </RadixTooltip.Portal>
      </RadixTooltip.Root>
    </RadixTooltip.Provider>
  );
}
