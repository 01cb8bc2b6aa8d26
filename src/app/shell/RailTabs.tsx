import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { PanelShownContext } from '../shared/shownTree';
import { PanelErrorBoundary } from './PanelErrorBoundary';

export interface RailTab {
  id: string;
  label: string;
  panel: ReactNode;
  /** Mount the panel the first time its tab is shown, then keep it (a panel that measures itself). */
  mountOnFirstShow?: boolean;
}

interface RailTabsProps {
  label: string;
  tabs: readonly RailTab[];
  activeId: string;
  onActivate: (id: string) => void;
  /** While true, only the panels of tabs shown so far are mounted; once false, the others mount one per task of
   * the event loop (so no single task mounts them all), in strip order. False by default: all mount at once. */
  deferHidden?: boolean;
}

/** The next panel to mount behind the shown one: a tab not shown yet that mounts without being shown. */
function nextHiddenTab(tabs: readonly RailTab[], mounted: readonly string[]): RailTab | undefined {
  return tabs.find((tab) => !tab.mountOnFirstShow && !mounted.includes(tab.id));
}

/** The tab the rail shows: the one named, else the first; null for an empty list. */
export function activeTabOf(tabs: readonly RailTab[], activeId: string): RailTab | null {
  return tabs.find((tab) => tab.id === activeId) ?? tabs[0] ?? null;
}

/** Where a key on the strip moves the choice; null for a key the strip does not handle. */
export function tabKeyTarget(key: string, index: number, count: number): number | null {
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/**
 * Keeps whatever the engine scrolls into view (a field reached with Tab, a control brought into view) below the
 * opaque sticky strip rather than beneath it, where a click meant for the field lands on a tab. The strip's height
 * changes as its tabs wrap.
 */
function useClearOfStrip(strip: RefObject<HTMLDivElement | null>): void {
  useEffect(() => {
    const element = strip.current;
    const scroller = element?.parentElement ?? null;
    if (element === null || element === undefined || scroller === null) return undefined;
    const apply = () => {
      scroller.style.scrollPaddingTop = `${element.offsetHeight}px`;
    };
    apply();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(apply);
    observer.observe(element);
    return () => observer.disconnect();
  }, [strip]);
}

/** One strip and every panel of a rail; hidden panels stay mounted and keep their state. */
export function RailTabs({ label, tabs, activeId, onActivate, deferHidden = false }: RailTabsProps) {
  const strip = useRef<HTMLDivElement>(null);
  // The tabs whose panels are mounted beside the shown one; a panel once mounted stays mounted.
  const [shown, setShown] = useState<readonly string[]>([]);
  // Whether hidden panels were ever held back: only then do they mount one per task.
  const [staggered] = useState(deferHidden);
  useClearOfStrip(strip);
  const active = activeTabOf(tabs, activeId);
  if (active && (active.mountOnFirstShow || staggered) && !shown.includes(active.id)) {
    setShown([...shown, active.id]);
  }
  const pending = staggered && !deferHidden ? nextHiddenTab(tabs, shown)?.id : undefined;
  useEffect(() => {
    if (pending === undefined) return undefined;
    const timer = setTimeout(() => setShown((ids) => (ids.includes(pending) ? ids : [...ids, pending])), 0);
    return () => clearTimeout(timer);
  }, [pending]);
  if (!active) return null;
  const index = tabs.indexOf(active);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const target = tabKeyTarget(event.key, index, tabs.length);
    if (target === null) return;
    event.preventDefault();
    const chosen = tabs[target];
    onActivate(chosen.id);
    strip.current?.querySelector<HTMLButtonElement>(`#rail-tab-${chosen.id}`)?.focus();
  };

  return (
    <div className="rail-tabs">
      <div
        ref={strip}
        className="rail-tab-strip"
        role="tablist"
        aria-label={label}
        aria-orientation="horizontal"
        onKeyDown={onKeyDown}
      >
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`rail-tab-${tab.id}`}
            aria-controls={`rail-panel-${tab.id}`}
            aria-selected={tab === active}
            tabIndex={tab === active ? 0 : -1}
            className="rail-tab"
            onClick={() => onActivate(tab.id)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      {tabs.map((tab) => (
        <div
          key={tab.id}
          role="tabpanel"
          id={`rail-panel-${tab.id}`}
          aria-labelledby={`rail-tab-${tab.id}`}
          className="rail-panel"
          hidden={tab !== active}
        >
          {(tab === active || shown.includes(tab.id) || (!tab.mountOnFirstShow && !staggered)) && (
            <PanelShownContext.Provider value={tab === active}>
              <PanelErrorBoundary>{tab.panel}</PanelErrorBoundary>
            </PanelShownContext.Provider>
          )}
        </div>
      ))}
    </div>
  );
}
