import * as RadixTabs from "@radix-ui/react-tabs";
import { useState, type ReactNode } from "react";

export interface TabItem {
  value: string;
  label: ReactNode;
  icon?: ReactNode;
  content: ReactNode;
}

/**
 * Tabs with the arrow keys moving between them (Home and End to the ends); only the chosen
 * tab's panel is mounted. A click chooses a tab as a press does, for assistive technology that
 * sends only the click.
 */
export function Tabs({
  tabs,
  label,
  value,
  defaultValue,
  onValueChange,
  idPrefix,
  className,
}: {
  tabs: TabItem[];
  /** What the tab list is, for assistive technology. */
  label: string;
  value?: string;
  defaultValue?: string;
  onValueChange?: (value: string) => void;
  /** Stable ids for each tab and panel (`${idPrefix}-tab-${value}`, `${idPrefix}-panel-${value}`). */
  idPrefix?: string;
  className?: string;
}) {
  const [own, setOwn] = useState(defaultValue ?? tabs[0]?.value ?? "");
  const current = value ?? own;
  const choose = (next: string) => {
    if (next === current) return;
    setOwn(next);
    onValueChange?.(next);
  };
  return (
    <RadixTabs.Root className={`tabs${className ? ` ${className}` : ""}`} value={current} onValueChange={choose} activationMode="automatic">
      <RadixTabs.List className="tabs-list" aria-label={label}>
        {tabs.map((tab) => (
          <RadixTabs.Trigger
            key={tab.value}
            value={tab.value}
            className="tabs-trigger"
            onClick={() => choose(tab.value)}
            {...(idPrefix ? { id: `${idPrefix}-tab-${tab.value}`, "aria-controls": `${idPrefix}-panel-${tab.value}` } : {})}
          >
            {tab.icon}
            {tab.label}
          </RadixTabs.Trigger>
        ))}
      </RadixTabs.List>
      {tabs.map((tab) => (
        <RadixTabs.Content
          key={tab.value}
          value={tab.value}
          className="tabs-panel"
          {...(idPrefix ? { id: `${idPrefix}-panel-${tab.value}`, "aria-labelledby": `${idPrefix}-tab-${tab.value}` } : {})}
        >
          {tab.content}
        </RadixTabs.Content>
      ))}
    </RadixTabs.Root>
  );
}
