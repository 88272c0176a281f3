// Each placeholder is a progress indicator named by its label; without one it is decoration only.
const busy = (label?: string) => (label ? { role: "progressbar", "aria-busy": true, "aria-label": label } : { "aria-hidden": true });

/** Placeholder lines while a read is on its way; the label tells assistive technology what loads. */
export function Skeleton({ lines = 3, label }: { lines?: number; label?: string }) {
  return (
    <div className="skeleton" {...busy(label)}>
      {Array.from({ length: lines }, (_, i) => (
        <div key={i} className="skeleton-line" style={{ width: `${Math.max(30, 90 - i * 15)}%` }} />
      ))}
    </div>
  );
}

/** Placeholder list rows, for a list that is loading. */
export function SkeletonRows({ rows = 3, label }: { rows?: number; label?: string }) {
  return (
    <div className="skeleton skeleton-rows" {...busy(label)}>
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="skeleton-row">
          <div className="skeleton-line" />
          <div className="skeleton-line" style={{ width: `${70 - i * 10}%` }} />
        </div>
      ))}
    </div>
  );
}

/** Placeholder cards, for a grid of cards that is loading. */
export function SkeletonCards({ cards = 3, label }: { cards?: number; label?: string }) {
  return (
    <div className="skeleton-cards" {...busy(label)}>
      {Array.from({ length: cards }, (_, i) => (
        <div key={i} className="skeleton-line skeleton-card" />
      ))}
    </div>
  );
}
