// Each rail panel's code in a module of its own, apart from the frame's: the entry starts loading the panels the
// rails show at start beside the shell, and the rest follow once the loaded frame is painted.

import { deferred } from '../shared/deferred';
import type { CodeTabProps } from './codeTab';
import type { ChatTabProps } from './chatTab';

export const RAIL_PANELS = {
  elements: deferred(() => import('../panels/ElementPalette').then((m) => m.ElementPalette)),
  library: deferred(() => import('../library/LibraryPanel').then((m) => m.LibraryPanel)),
  layers: deferred(() => import('../panels/LayersPanel').then((m) => m.LayersPanel)),
  theme: deferred(() => import('../theme/ThemePanel').then((m) => m.ThemePanel)),
  assets: deferred(() => import('../assetpanel/AssetsPanel').then((m) => m.AssetsPanel)),
  properties: deferred(() => import('../properties/PropertiesPanel').then((m) => m.PropertiesPanel)),
  backend: deferred(() => import('../backend/BackendPanel').then((m) => m.BackendPanel)),
  deploy: deferred(() => import('../deploy/DeployPanel').then((m) => m.DeployPanel)),
  code: deferred<CodeTabProps>(() => import('./codeTab').then((m) => m.CodeTab)),
  chat: deferred<ChatTabProps>(() => import('./chatTab').then((m) => m.ChatTab)),
  responsive: deferred(() => import('../responsive/ResponsiveTab').then((m) => m.ResponsiveTab)),
  contrast: deferred(() => import('../panels/ContrastReport').then((m) => m.ContrastReport)),
  dependencies: deferred(() => import('../deps/DependencyManifestView').then((m) => m.DependencyManifestView)),
};

export type RailPanelId = keyof typeof RAIL_PANELS;

/** Starts loading the panel of a tab id; an id no rail holds loads nothing. */
export function preloadRailPanel(id: string): Promise<void> {
  return Object.hasOwn(RAIL_PANELS, id) ? RAIL_PANELS[id as RailPanelId].preload() : Promise.resolve();
}

/** Loads every panel's code, one after another in the order of the table. */
export async function preloadRailPanels(): Promise<void> {
  for (const panel of Object.values(RAIL_PANELS)) await panel.preload();
}
