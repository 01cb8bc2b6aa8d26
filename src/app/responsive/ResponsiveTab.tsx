// The Responsive tab: the device views, the scaling decision panel under them in one scrolling column, and the
// bar that adds a preset view, pinned at the bottom.

import { useEffect, useRef, useState } from 'react';

import { projectStore, useProjectStore } from '../../store/projectStore';
import { VIEWPORT_PRESETS } from '../../viewports/viewports';
import { addedView } from '../../services/canvas/deviceStripModel';
import { DeviceStrip } from '../canvas/DeviceStrip';
import { ScalingPanel } from '../scaling/ScalingPanel';
import './responsiveTab.css';

/** What a frame's "unresolved" badge counts, said once in the tab. */
export const UNRESOLVED_MEANING =
  "A frame's unresolved count is the number of this page's scaling decisions at that width still waiting for a choice. The editor opens them only where content is wider than the width (a long page that scrolls is not overflowing), and the page is not exported while any waits: settle each in Responsive decisions below, or resolve them all to the layout engine's defaults.";

export function ResponsiveTab({ active }: { active: boolean }) {
  const stripIds = useProjectStore((s) => s.stripIds);
  const [notice, setNotice] = useState<string | null>(null);
  // Every badge request remounts the panel, so asking twice for the same target still points it there.
  const [request, setRequest] = useState<{ seq: number; target: string | null }>({ seq: 0, target: null });
  const panel = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (request.seq > 0) panel.current?.scrollIntoView?.({ block: 'start' });
  }, [request.seq]);

  const add = (presetId: string) => {
    const outcome = addedView(projectStore.getState().stripIds, presetId);
    if ('notice' in outcome) {
      setNotice(outcome.notice);
      return;
    }
    setNotice(null);
    projectStore.getState().setStripIds(outcome.ids);
  };

  return (
    <div className="responsive-tab">
      <div className="responsive-scroll">
        <DeviceStrip active={active} onOpenQueue={(target) => setRequest((was) => ({ seq: was.seq + 1, target }))} />
        <p className="notice responsive-unresolved-meaning" data-testid="unresolved-meaning">
          {UNRESOLVED_MEANING}
        </p>
        <div ref={panel} className="responsive-panel-slot">
          <ScalingPanel key={request.seq} initialTarget={request.target} active={active} />
        </div>
      </div>
      {notice !== null && (
        <p className="notice notice-error" role="alert">
          {notice}
        </p>
      )}
      <div role="group" aria-label="Add a view" className="responsive-add-bar">
        {VIEWPORT_PRESETS.map((preset) => {
          const shown = stripIds.includes(preset.id);
          return (
            <button
              key={preset.id}
              type="button"
              aria-pressed={shown}
              disabled={shown}
              aria-label={shown ? `${preset.label} is shown` : `Add ${preset.label}`}
              onClick={() => add(preset.id)}
            >
              {preset.label}
            </button>
          );
        })}
      </div>
    </div>
  );
}
