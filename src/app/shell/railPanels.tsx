// The rails' tabs in strip order, and the panel each one mounts. Mounting a built panel is a one-line change
// in this table: replace its `notBuilt()` with the component.

import type { ReactNode } from 'react';
import { RAIL_PANELS } from './railPanelModules';
import type { RailTab } from './RailTabs';

export const NOT_BUILT_SENTENCE = 'This panel is not built yet.';

// eslint-disable-next-line @typescript-eslint/no-unused-vars -- the placeholder a tab starts with (see above)
function notBuilt(): ReactNode {
  return <p className="notice rail-not-built">{NOT_BUILT_SENTENCE}</p>;
}

export interface RailPanelContext {
  /** Whether the right rail's active tab is the responsive tab. */
  responsiveActive: boolean;
  /** The user's own page script, for the code pane, the deploy panel and the chat. */
  customScript: string;
  onScriptChange: (text: string) => void;
  /** Opens the export dialog at its Delivery section. */
  onOpenDelivery?: () => void;
}

export type RailEntry = Omit<RailTab, 'panel'> & { panel: (context: RailPanelContext) => ReactNode };

// Every panel's code loads apart from the frame's (see railPanelModules).
const P = RAIL_PANELS;

export const LEFT_RAIL_TABS: readonly RailEntry[] = [
  { id: 'elements', label: 'Elements', panel: () => <P.elements /> },
  { id: 'library', label: 'Library', panel: () => <P.library /> },
  { id: 'layers', label: 'Layers', panel: () => <P.layers /> },
  { id: 'theme', label: 'Theme', panel: () => <P.theme /> },
  { id: 'assets', label: 'Assets', panel: () => <P.assets /> },
];

export const RIGHT_RAIL_TABS: readonly RailEntry[] = [
  { id: 'properties', label: 'Properties', panel: () => <P.properties /> },
  { id: 'backend', label: 'Backend', panel: () => <P.backend /> },
  {
    id: 'deploy',
    label: 'Deploy',
    panel: (context) => (
      <P.deploy
        customScript={context.customScript}
        {...(context.onOpenDelivery !== undefined ? { onOpenDelivery: context.onOpenDelivery } : {})}
      />
    ),
  },
  {
    id: 'code',
    label: 'Code',
    panel: (c) => <P.code customScript={c.customScript} onScriptChange={c.onScriptChange} />,
    mountOnFirstShow: true,
  },
  {
    id: 'chat',
    label: 'Chat',
    panel: (c) => <P.chat customScript={c.customScript} onScriptChange={c.onScriptChange} />,
  },
  {
    id: 'responsive',
    label: 'Responsive',
    panel: ({ responsiveActive }) => <P.responsive active={responsiveActive} />,
  },
  { id: 'contrast', label: 'Contrast report', panel: () => <P.contrast /> },
  { id: 'dependencies', label: 'Dependencies', panel: () => <P.dependencies /> },
];

/** The tab a rail shows for a stored id: that tab, else the rail's first (as the rail itself chooses). */
export function shownTabId(entries: readonly RailEntry[], id: string): string {
  return (entries.find((entry) => entry.id === id) ?? entries[0]).id;
}

export function railTabs(entries: readonly RailEntry[], context: RailPanelContext): RailTab[] {
  return entries.map((entry) => ({ ...entry, panel: entry.panel(context) }));
}
