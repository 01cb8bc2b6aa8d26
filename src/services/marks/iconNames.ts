// The interface's own icons, in the icon set's order. Their shapes come from the icon package at build time
// (scripts/iconsPlugin.ts); nothing of them is drawn or kept here.

export const ICON_NAMES = [
  'arrow-back-up',
  'arrow-forward-up',
  'pointer',
  'arrow-up-right',
  'devices',
  'message-circle',
  'file-export',
  'info-circle',
  'device-floppy',
  'history',
  'category',
  'stack-2',
  'adjustments-horizontal',
  'link',
  'books',
  'cloud-upload',
  'database',
  'brain',
  'world',
  'code',
  'palette',
  'resize',
  'filter',
  'search',
  'contrast',
  'box',
  'layout-2',
  'compass',
  'layout-navbar',
  'layout-bottombar',
  'rectangle',
  'typography',
  'hand-click',
  'photo',
  'list',
  'forms',
  'puzzle',
  'minus',
  'star',
  'video',
  'chevron-down',
  'chevron-right',
  'chevron-up',
  'dots-vertical',
  'grip-vertical',
  'pencil',
  'copy',
  'file-plus',
  'clipboard-copy',
  'replace',
  'corner-up-left',
  'trash',
  'plus',
  'file',
  'send',
  'x',
  'device-mobile',
  'device-tablet',
  'device-desktop',
  'clipboard',
  'file-upload',
  'download',
  'key',
  'bolt',
  'unlink',
  'lock',
  'lock-open',
  'arrow-right',
  'circle-check',
  'alert-triangle',
  'ban',
] as const;

export type IconName = (typeof ICON_NAMES)[number];

export interface IconGeometry {
  readonly viewBox: string;
  readonly fillMode: 'stroke' | 'fill';
  /** The SVG shape elements as text, exactly as the icon set's file holds them. */
  readonly elements: string;
}

/** The version of the icon package the shapes must come from. */
export const ICON_SET_VERSION = '3.49.0';
