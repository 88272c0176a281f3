import * as RadixDialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useLayoutEffect, useRef, type ReactNode } from "react";

// The dialog's full code, loaded by ./Dialog the first time a dialog opens.

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  /** For a dialog whose content says what it is (a search box), the title is for assistive technology only. */
  hideTitle?: boolean;
  description?: ReactNode;
  /** With a label, a close button sits in the corner. */
  closeLabel?: string;
  actions?: ReactNode;
  children?: ReactNode;
  className?: string;
  onOpenAutoFocus?: (event: Event) => void;
  /** "alertdialog" for a question that interrupts the member and waits for an answer. */
  role?: "dialog" | "alertdialog";
}

export function FullDialog({
  open,
  onOpenChange,
  title,
  hideTitle = false,
  description,
  closeLabel,
  actions,
  children,
  className,
  onOpenAutoFocus,
  role,
}: DialogProps) {
  // Opened from code rather than from a Radix trigger, the dialog would drop focus on the page when
  // it closes; it goes back to the control that had it instead.
  const opener = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (open) opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  }, [open]);
  const returnFocus = (event: Event) => {
    const back = opener.current;
    opener.current = null;
    if (back && back.isConnected) {
      event.preventDefault();
      back.focus();
    }
  };
  return (
    <RadixDialog.Root open={open} onOpenChange={onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="dialog-overlay" />
        <RadixDialog.Content
          className={`dialog${className ? ` ${className}` : ""}`}
          onOpenAutoFocus={onOpenAutoFocus}
          onCloseAutoFocus={returnFocus}
          {...(role ? { role } : {})}
          {...(description ? {} : { "aria-describedby": undefined })}
        >
          {hideTitle ? (
            <RadixDialog.Title className="visually-hidden">{title}</RadixDialog.Title>
          ) : (
            <div className="dialog-head">
              <RadixDialog.Title className="dialog-title">{title}</RadixDialog.Title>
              {closeLabel ? (
                <RadixDialog.Close className="btn btn-quiet btn-icon btn-sm" aria-label={closeLabel} title={closeLabel}>
                  <X size={16} aria-hidden="true" />
                </RadixDialog.Close>
              ) : null}
            </div>
          )}
          {description ? <RadixDialog.Description className="dialog-description">{description}</RadixDialog.Description> : null}
          {children}
          {actions ? <div className="dialog-actions">{actions}</div> : null}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
