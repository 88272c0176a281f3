import type { ComponentProps } from "react";
import { buttonClass } from "./Button";
import { firstUse, useFirstUse } from "./first-use";
import type * as Parts from "./MenuParts";
import type { MenuProps } from "./MenuParts";

// The menu primitives are among the heaviest code of the frame and a menu does nothing until it
// is opened, so the button is drawn light and the full menu loads at the first press, opening as
// it arrives. Items render only inside an open menu, so by then their code is there.
const parts = firstUse(() => import("./MenuParts"));

const loadedParts = (): typeof Parts => {
  const module = parts.loaded();
  if (!module) throw new Error("a menu item rendered outside an open menu");
  return module;
};

/** A menu behind a button: arrow keys move through the items, Escape closes and returns focus. */
export function Menu(props: MenuProps) {
  const { arrival, reach } = useFirstUse(parts);
  // The menu opens as it arrives when this button's press brought it; focus moves into it then.
  if (arrival) return <arrival.module.FullMenu {...props} defaultOpen={arrival.reached} />;
  const { label, icon, kind = "quiet", triggerLabel } = props;
  return (
    <button
      type="button"
      className={buttonClass(kind, "md", label ? undefined : "btn-icon")}
      aria-label={label ? undefined : triggerLabel}
      aria-haspopup="menu"
      aria-expanded={false}
      data-state="closed"
      // The same presses that open the full menu: the pointer, Enter, Space, the down arrow, and a
      // click no pointer made (assistive technology, a script).
      onPointerDown={(event) => {
        if (event.button === 0 && !event.ctrlKey) reach(event.currentTarget);
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " " || event.key === "ArrowDown") {
          event.preventDefault();
          reach(event.currentTarget);
        }
      }}
      onClick={(event) => reach(event.currentTarget)}
    >
      {icon}
      {label}
    </button>
  );
}

export function MenuItem(props: ComponentProps<typeof Parts.MenuItem>) {
  const { MenuItem: Item } = loadedParts();
  return <Item {...props} />;
}

export function MenuGroup(props: ComponentProps<typeof Parts.MenuGroup>) {
  const { MenuGroup: Group } = loadedParts();
  return <Group {...props} />;
}

export function MenuSeparator() {
  const { MenuSeparator: Separator } = loadedParts();
  return <Separator />;
}
