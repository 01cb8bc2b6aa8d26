// The rails' tabs in strip order, and the panel each one mounts. Mounting a built panel is a one-line change
// in this table: replace its `notBuilt()` with the component.

import type { ReactNode } from 'react';
import { captureSelection } from '../capture/CaptureHost';
import { AssetsPanel } from '../assetpanel/AssetsPanel';
import { BackendPanel } from '../backend/BackendPanel';
import { ChatPanel } from '../chat/ChatPanel';
import { CodePane } from '../editor/CodePane';
import { DeployPanel } from '../deploy/DeployPanel';
import { DependencyManifestView } from '../deps/DependencyManifestView';
import { LibraryPanel } from '../library/LibraryPanel';
import { ContrastReport } from '../panels/ContrastReport';
import { ElementPalette } from '../panels/ElementPalette';
import { LayersPanel } from '../panels/LayersPanel';
import { PropertiesPanel } from '../properties/PropertiesPanel';
import { ResponsiveTab } from '../responsive/ResponsiveTab';
import { ThemePanel } from '../theme/ThemePanel';
import { AdoptionDialog } from '../import/AdoptionDialog';
import { saveVersionFirst } from '../versions/saveVersion';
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

export const LEFT_RAIL_TABS: readonly RailEntry[] = [
  { id: 'elements', label: 'Elements', panel: () => <ElementPalette /> },
  { id: 'library', label: 'Library', panel: () => <LibraryPanel /> },
  { id: 'layers', label: 'Layers', panel: () => <LayersPanel /> },
  { id: 'theme', label: 'Theme', panel: () => <ThemePanel /> },
  { id: 'assets', label: 'Assets', panel: () => <AssetsPanel /> },
];

export const RIGHT_RAIL_TABS: readonly RailEntry[] = [
  { id: 'properties', label: 'Properties', panel: () => <PropertiesPanel /> },
  { id: 'backend', label: 'Backend', panel: () => <BackendPanel /> },
  {
    id: 'deploy',
    label: 'Deploy',
    panel: (context) => (
      <DeployPanel
        customScript={context.customScript}
        {...(context.onOpenDelivery !== undefined ? { onOpenDelivery: context.onOpenDelivery } : {})}
      />
    ),
  },
  {
    id: 'code',
    label: 'Code',
    panel: (c) => (
      <CodePane
        customScript={c.customScript}
        onCustomScript={c.onScriptChange}
        AdoptionDialog={AdoptionDialog}
        saveTreeVersion={saveVersionFirst}
        onCaptureSelection={(code, language) => void captureSelection(code, language)}
      />
    ),
    mountOnFirstShow: true,
  },
  {
    id: 'chat',
    label: 'Chat',
    panel: (c) => (
      <ChatPanel customScript={c.customScript} onCustomScript={c.onScriptChange} saveTreeVersion={saveVersionFirst} />
    ),
  },
  {
    id: 'responsive',
    label: 'Responsive',
    panel: ({ responsiveActive }) => <ResponsiveTab active={responsiveActive} />,
  },
  { id: 'contrast', label: 'Contrast report', panel: () => <ContrastReport /> },
  { id: 'dependencies', label: 'Dependencies', panel: () => <DependencyManifestView /> },
];

export function railTabs(entries: readonly RailEntry[], context: RailPanelContext): RailTab[] {
  return entries.map((entry) => ({ ...entry, panel: entry.panel(context) }));
}
