import * as RadixMenu from "@radix-ui/react-dropdown-menu";
import { useState, type ReactNode } from "react";
import { buttonClass, type ButtonKind } from "./Button";

// The menu's full code, loaded by ./Menu the first time a person opens a menu.

export interface MenuProps {
  /** The button's visible text; without it the button shows only its icon. */
  label?: ReactNode;
  icon?: ReactNode;
  kind?: ButtonKind;
  /** The button's accessible name when it shows only an icon. */
  triggerLabel?: string;
  children: ReactNode;
  align?: "start" | "end";
}

/** A menu behind a button: arrow keys move through the items, Escape closes and returns focus. */
export function FullMenu({
  label,
  icon,
  kind = "quiet",
  triggerLabel,
  children,
  align = "end",
  defaultOpen = false,
}: MenuProps & { defaultOpen?: boolean }) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <RadixMenu.Root modal={false} open={open} onOpenChange={setOpen}>
      <RadixMenu.Trigger
        className={buttonClass(kind, "md", label ? undefined : "btn-icon")}
        aria-label={label ? undefined : triggerLabel}
        // The menu opens on the pointer and on the keys; a click that no pointer made (an assistive
        // technology activating the button, or a script) opens it too.
        onClick={(event) => {
          if (event.detail === 0) setOpen((was) => !was);
        }}
      >
        {icon}
        {label}
      </RadixMenu.Trigger>
      <RadixMenu.Portal>
        <RadixMenu.Content className="menu-content" align={align} sideOffset={4}>
          {children}
        </RadixMenu.Content>
      </RadixMenu.Portal>
    </RadixMenu.Root>
  );
}

export function MenuItem({
  onSelect,
  icon,
  danger = false,
  disabled = false,
  children,
}: {
  onSelect: () => void;
  icon?: ReactNode;
  danger?: boolean;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <RadixMenu.Item className={`menu-item${danger ? " menu-item-danger" : ""}`} disabled={disabled} onSelect={onSelect}>
      {icon}
      {children}
    </RadixMenu.Item>
  );
}

export function MenuGroup({ label, children }: { label: string; children: ReactNode }) {
  return (
    <RadixMenu.Group aria-label={label}>
      <RadixMenu.Label className="menu-label">{label}</RadixMenu.Label>
      {children}
    </RadixMenu.Group>
  );
}

export function MenuSeparator() {
  return <RadixMenu.Separator className="menu-separator" />;
}
