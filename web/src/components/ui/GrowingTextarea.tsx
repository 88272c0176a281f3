import { useLayoutEffect, useRef, type TextareaHTMLAttributes } from "react";

/**
 * A text box that grows with what is typed (up to maxRows, then scrolls), so a long question is
 * seen whole instead of cut off at the box's edge. Enter can submit when onEnter is given;
 * Shift+Enter then adds a line.
 */
export function GrowingTextarea({
  value,
  maxRows = 8,
  onEnter,
  className,
  onKeyDown,
  ...rest
}: TextareaHTMLAttributes<HTMLTextAreaElement> & { value: string; maxRows?: number; onEnter?: () => void }) {
  const box = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const style = window.getComputedStyle(el);
    const line = parseFloat(style.lineHeight) || 22;
    const chrome = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0) + (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0);
    el.style.height = "auto";
    const limit = line * maxRows + chrome;
    const wanted = el.scrollHeight + (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0);
    el.style.height = `${Math.min(wanted, limit)}px`;
    el.style.overflowY = wanted > limit ? "auto" : "hidden";
  }, [value, maxRows]);
  return (
    <textarea
      ref={box}
      rows={1}
      value={value}
      className={`grow-textarea${className ? ` ${className}` : ""}`}
      onKeyDown={(e) => {
        onKeyDown?.(e);
        if (onEnter && !e.defaultPrevented && e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
          e.preventDefault();
          onEnter();
        }
      }}
      {...rest}
    />
  );
}
